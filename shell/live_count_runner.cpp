/*
 * Turns a count request into a job for LatestJob, which runs it on the shared pool and passes its
 * untyped result back here to be cast and emitted.
 */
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
        return QtConcurrent::run(LatestJob::pool(), [request = std::move(request)]() -> LatestJob::Result {
            auto result = std::make_shared<Result>();
            // Must come before the count: it makes the base when the request brings none, and the
            // picture and sizes are read from it.
            result->takeBase(request);
            result->cells = isletrix::countWithSteps(result->base->picture, request.steps,
                                                     isletrix::countFilter(request.filter, result->base->sizes));
            return result;
        });
    });
}
