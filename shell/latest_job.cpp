#include "latest_job.h"

QThreadPool* LatestJob::pool()
{
    static QThreadPool* const jobs = [] {
        auto* made = new QThreadPool;
        // One thread each for the window's kinds of job (preview, live
        // count, suggestions, plane, picture, Search), so that a slow one
        // never holds a quick one back.
        made->setMaxThreadCount(6);
        return made;
    }();
    return jobs;
}

LatestJob::LatestJob(QObject* parent) : QObject(parent)
{
    connect(&watcher_, &QFutureWatcher<Result>::finished, this, &LatestJob::finished);
}

LatestJob::~LatestJob()
{
    watcher_.waitForFinished();
}

void LatestJob::request(Start start)
{
    // A cancelled job stays cancelled: its result would be of what was asked
    // before the cancel.
    if (running_) {
        waiting_ = std::move(start);
        return;
    }
    running_ = true;
    watcher_.setFuture(start());
}

void LatestJob::cancel()
{
    waiting_.reset();
    cancelled_ = running_;
}

void LatestJob::finished()
{
    running_ = false;
    Result result;
    try {
        result = watcher_.result();
    } catch (...) {
        result.reset(); // out of memory in the job: nothing this time
    }
    const bool cancelled = cancelled_;
    cancelled_ = false;
    if (waiting_) {
        Start next = std::move(*waiting_);
        waiting_.reset();
        running_ = true;
        watcher_.setFuture(next());
    }
    if (result && !cancelled)
        emit ready(std::move(result));
}
