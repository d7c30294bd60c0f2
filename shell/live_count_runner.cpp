#include "live_count_runner.h"

#include "editing/live_count.h"

#include <QtConcurrent/QtConcurrentRun>

LiveCountRunner::LiveCountRunner(QObject* parent) : QObject(parent)
{
    connect(&job_, &LatestJob::ready, this,
            [this](const LatestJob::Result& result) { emit ready(std::static_pointer_cast<Result>(result)); });
}

void LiveCountRunner::request(Request request)
{
    job_.request([request = std::move(request)]() mutable {
        return QtConcurrent::run([request = std::move(request)]() -> LatestJob::Result {
            auto result = std::make_shared<Result>();
            result->base = request.base;
            if (!result->base)
                result->base = std::make_shared<const isletrix::Picture>(
                    isletrix::makeCountBase(*request.samples, request.threshold));
            result->cells = isletrix::countWithSteps(*result->base, request.steps, request.filter);
            result->linesVersion = request.linesVersion;
            result->baseVersion = request.baseVersion;
            return result;
        });
    });
}
