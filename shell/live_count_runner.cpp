#include "live_count_runner.h"

#include "editing/live_count.h"

#include <QtConcurrent/QtConcurrentRun>

LiveCountRunner::LiveCountRunner(QObject* parent) : QObject(parent)
{
    connect(&watcher_, &QFutureWatcher<std::shared_ptr<Result>>::finished, this, &LiveCountRunner::finished);
}

LiveCountRunner::~LiveCountRunner()
{
    // The job holds what it reads shared: only wait.
    watcher_.waitForFinished();
}

void LiveCountRunner::request(Request request)
{
    cancelled_ = false;
    if (running_)
        waiting_ = std::move(request);
    else
        start(std::move(request));
}

void LiveCountRunner::cancel()
{
    waiting_.reset();
    cancelled_ = running_;
}

void LiveCountRunner::start(Request request)
{
    running_ = true;
    watcher_.setFuture(QtConcurrent::run([request = std::move(request)] {
        auto result = std::make_shared<Result>();
        result->base = request.base;
        if (!result->base)
            result->base = std::make_shared<const isletrix::Picture>(
                isletrix::makeCountBase(*request.samples, request.threshold));
        result->cells = isletrix::countWithSteps(*result->base, request.steps);
        result->linesVersion = request.linesVersion;
        result->baseVersion = request.baseVersion;
        return result;
    }));
}

void LiveCountRunner::finished()
{
    running_ = false;
    std::shared_ptr<Result> result;
    try {
        result = watcher_.result();
    } catch (...) {
        result.reset(); // out of memory in the job: no count this time
    }
    if (waiting_) {
        Request next = std::move(*waiting_);
        waiting_.reset();
        start(std::move(next));
    }
    if (result && !cancelled_)
        emit ready(std::move(result));
    cancelled_ = cancelled_ && running_;
}
