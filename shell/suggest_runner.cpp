#include "suggest_runner.h"

#include <QtConcurrent/QtConcurrentRun>

SuggestRunner::SuggestRunner(QObject* parent) : QObject(parent)
{
    connect(&job_, &LatestJob::ready, this,
            [this](const LatestJob::Result& result) { emit ready(std::static_pointer_cast<Result>(result)); });
}

void SuggestRunner::request(Request request)
{
    job_.request([request = std::move(request)]() mutable {
        return QtConcurrent::run([request = std::move(request)]() -> LatestJob::Result {
            auto result = std::make_shared<Result>();
            result->takeBase(request);
            result->suggested = isletrix::suggestLines(*result->base, request.steps, request.smallestCell);
            return result;
        });
    });
}
