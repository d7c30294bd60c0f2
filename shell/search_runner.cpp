#include "search_runner.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

// Between the job and the window: the stages shown so far, and whether the
// window still wants them.
struct SearchRunner::Pacing {
    std::mutex mutex;
    std::condition_variable shown;
    std::int64_t stagesShown = 0;
    bool cancelled = false;

    // Waits until `stages` have been shown; false once cancelled. A window
    // that stops answering (a modal box of its own) does not hold the count
    // for long.
    bool waitFor(std::int64_t stages)
    {
        std::unique_lock lock(mutex);
        shown.wait_for(lock, std::chrono::milliseconds(500), [&] { return cancelled || stagesShown >= stages; });
        return !cancelled;
    }
    void stop()
    {
        std::lock_guard lock(mutex);
        cancelled = true;
        shown.notify_all();
    }
};

namespace {

// The stages' ends: a quarter, half and three quarters of the cells (as
// few as there are cells before the last); the final picture ends them.
std::vector<std::int64_t> stageEnds(std::int64_t cells)
{
    std::vector<std::int64_t> ends;
    for (int quarter = 1; quarter <= 3; ++quarter) {
        const std::int64_t end = cells * quarter / 4;
        if (end > 0 && end < cells && (ends.empty() || end > ends.back()))
            ends.push_back(end);
    }
    return ends;
}

QRgb shownColor(isletrix::Color c)
{
    return qRgb(isletrix::redOf(c), isletrix::greenOf(c), isletrix::blueOf(c));
}

} // namespace

SearchRunner::SearchRunner(QObject* parent) : QObject(parent), pacing_(std::make_shared<Pacing>())
{
    connect(&job_, &LatestJob::ready, this,
            [this](const LatestJob::Result& result) { emit ready(std::static_pointer_cast<Result>(result)); });
}

SearchRunner::~SearchRunner()
{
    // The job must not wait for stages no one will show.
    pacing_->stop();
}

void SearchRunner::cancel()
{
    job_.cancel();
    pacing_->stop();
}

void SearchRunner::stageShown()
{
    std::lock_guard lock(pacing_->mutex);
    ++pacing_->stagesShown;
    pacing_->shown.notify_all();
}

void SearchRunner::request(isletrix::SearchRequest request)
{
    // Each count paces its own stages.
    pacing_->stop();
    pacing_ = std::make_shared<Pacing>();
    job_.request([this, request = std::move(request), pacing = pacing_]() mutable {
        return QtConcurrent::run([this, request = std::move(request), pacing]() -> LatestJob::Result {
            auto result = std::make_shared<Result>();
            try {
                result->count = isletrix::CellSearch::count(request);
            } catch (const std::exception& e) {
                result->error = e.what();
                return result;
            }
            const isletrix::SearchCount& counted = *result->count;
            const isletrix::Picture& work = counted.work;
            QImage image(work.width(), work.height(), QImage::Format_RGB32);
            // Before the first stage: the cells still white.
            const std::uint32_t* labels = counted.labels.data();
            for (int y = 0; y < work.height(); ++y) {
                const isletrix::Color* from = work.row(y);
                auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
                const std::uint32_t* cell = labels + std::size_t(y) * std::size_t(work.width());
                for (int x = 0; x < work.width(); ++x)
                    to[x] = cell[x] ? qRgb(255, 255, 255) : shownColor(from[x]);
            }
            const std::vector<isletrix::CellRecord> cells = counted.table.records();
            std::size_t next = 0;
            // Paints the cells up to `end` (by number) as the count painted them.
            const auto paintUpTo = [&](std::int64_t end) {
                for (; next < cells.size() && cells[next].number <= end; ++next) {
                    const isletrix::CellRecord& c = cells[next];
                    for (int y = c.yMin; y <= c.yMax; ++y) {
                        auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
                        const isletrix::Color* from = work.row(y);
                        const std::uint32_t* cell = labels + std::size_t(y) * std::size_t(work.width());
                        for (int x = c.xMin; x <= c.xMax; ++x)
                            if (cell[x] == std::uint32_t(c.number))
                                to[x] = shownColor(from[x]);
                    }
                }
            };
            std::int64_t stages = 0;
            for (const std::int64_t end : stageEnds(counted.table.size())) {
                paintUpTo(end);
                // Handed over shared: the next stage paints a copy.
                QMetaObject::invokeMethod(this, [this, image, end] { emit stage(image, end); },
                                          Qt::QueuedConnection);
                if (!pacing->waitFor(++stages))
                    return {};
            }
            paintUpTo(counted.table.size());
            result->image = std::move(image);
            return result;
        });
    });
}
