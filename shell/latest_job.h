#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

// Runs jobs off the interface thread one at a time: while one runs, only the
// newest request waits, so work asked for faster than it is done never
// queues up and the window never blocks on it.
class LatestJob : public QObject {
    Q_OBJECT
public:
    using Result = std::shared_ptr<void>;
    // Called on the interface thread when the job may begin: hands it to a
    // worker (QtConcurrent::run on pool()) and returns its future.
    using Start = std::function<QFuture<Result>()>;

    // Where the jobs run: not Qt's global pool, whose threads the raster
    // painting on the interface thread waits for; a preparation of seconds
    // there would stall the painting as long.
    static QThreadPool* pool();

    explicit LatestJob(QObject* parent = nullptr);
    // The running job reads what it holds shared until it ends: only wait.
    ~LatestJob() override;

    void request(Start start);
    // Forgets the waiting request and the result of the running one.
    void cancel();
    bool busy() const { return running_; }

signals:
    // A job's result, unless it failed (out of memory) or was cancelled; the
    // newest request may already be a later one.
    void ready(LatestJob::Result result);

private:
    void finished();

    QFutureWatcher<Result> watcher_;
    std::optional<Start> waiting_;
    bool running_ = false;
    bool cancelled_ = false;
};
