/*
 * Works out proposed separating lines from a count's base, adding the picture's brightness when
 * the seeds are on intensity. suggest() does the work on whichever thread calls it; request() runs
 * it on a worker. quick() makes the same test of the seeds, so a caller can tell beforehand
 * whether brightness has yet to be made.
 */
#include "suggest_runner.h"

#include <QtConcurrent/QtConcurrentRun>

namespace {

bool seedsOnIntensity(const SuggestRunner::Request& request, const isletrix::CountBase& base)
{
    // Without a recipe there is no brightness to seed on: suggestLines
    // refuses, as the command line does.
    return isletrix::splitNeedsBrightness(request.choice.seeds, bool(request.threshold && base.sizes));
}

} // namespace

SuggestRunner::SuggestRunner(QObject* parent) : QObject(parent)
{
    connect(&job_, &LatestJob::ready, this,
            [this](const LatestJob::Result& result) { emit ready(std::static_pointer_cast<Result>(result)); });
}

isletrix::SuggestedLines SuggestRunner::suggest(const Request& request, const isletrix::CountBase& base)
{
    std::shared_ptr<const isletrix::SplitBrightness> brightness;
    // The brightness stays null for seeds that need none. Made without a store, it lasts only for
    // this call.
    if (seedsOnIntensity(request, base))
        brightness = request.store
                         ? request.store->splitBrightness(request.samples, *request.threshold, *base.sizes)
                         : std::make_shared<const isletrix::SplitBrightness>(*request.samples, *request.threshold,
                                                                             *base.sizes);
    return isletrix::suggestLines(base, request.steps, request.choice, brightness.get());
}

bool SuggestRunner::quick(const Request& request, const isletrix::CountBase& base)
{
    // Without a store, intensity seeds are never quick: the brightness would be made anew.
    return !seedsOnIntensity(request, base)
           || (request.store && request.store->holdsSplitBrightness(request.samples, *request.threshold, *base.sizes));
}

void SuggestRunner::request(Request request)
{
    job_.request([request = std::move(request)]() mutable {
        return QtConcurrent::run(LatestJob::pool(), [request = std::move(request)]() -> LatestJob::Result {
            auto result = std::make_shared<Result>();
            // Must come before suggest(), which reads the base through the Result.
            result->takeBase(request);
            result->suggested = suggest(request, *result->base);
            return result;
        });
    });
}
