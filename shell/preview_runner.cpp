#include "preview_runner.h"

#include "picture_view.h"

#include "editing/threshold_preview.h"

#include <QtConcurrent/QtConcurrentRun>

PreviewRunner::PreviewRunner(QObject* parent) : QObject(parent)
{
    connect(&watcher_, &QFutureWatcher<std::shared_ptr<Result>>::finished, this, &PreviewRunner::finished);
}

PreviewRunner::~PreviewRunner()
{
    // The job reads the samples and lines it holds shared: only wait.
    watcher_.waitForFinished();
}

void PreviewRunner::request(Request request)
{
    cancelled_ = false;
    if (running_)
        waiting_ = std::move(request);
    else
        start(std::move(request));
}

void PreviewRunner::cancel()
{
    waiting_.reset();
    cancelled_ = running_;
}

void PreviewRunner::start(Request request)
{
    running_ = true;
    watcher_.setFuture(QtConcurrent::run([request = std::move(request)] {
        auto result = std::make_shared<Result>();
        isletrix::makeThresholdPreview(*request.samples, request.rule, request.level, *request.lines,
                                       result->picture);
        result->image = toImage(result->picture);
        result->linesVersion = request.linesVersion;
        return result;
    }));
}

void PreviewRunner::finished()
{
    running_ = false;
    std::shared_ptr<Result> result;
    try {
        result = watcher_.result();
    } catch (...) {
        result.reset(); // out of memory in the job: no preview this time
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
