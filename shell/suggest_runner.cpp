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
            result->base = request.base;
            if (!result->base)
                result->base = std::make_shared<const isletrix::Picture>(
                    isletrix::makeCountBase(*request.samples, request.threshold));
            result->suggested = isletrix::suggestLines(*result->base, request.steps, request.smallestCell);
            result->linesVersion = request.linesVersion;
            result->baseVersion = request.baseVersion;
            return result;
        });
    });
}
