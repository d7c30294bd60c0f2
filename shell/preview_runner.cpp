/*
 * Thresholds a picture into a preview image on a worker thread and hands the finished Result to
 * ready(). request() queues the work in job_, which takes the spare buffers as it starts; the
 * worker fills them and they leave inside the Result. recycle() takes in buffers no longer shown
 * for a later job.
 */
#include "preview_runner.h"

#include <QtConcurrent/QtConcurrentRun>

PreviewRunner::PreviewRunner(QObject* parent) : QObject(parent)
{
    // The cast relies on every job queued below returning a pointer to this class's Result.
    connect(&job_, &LatestJob::ready, this,
            [this](const LatestJob::Result& result) { emit ready(std::static_pointer_cast<Result>(result)); });
}

void PreviewRunner::recycle(isletrix::Picture picture, QImage image)
{
    sparePicture_ = std::move(picture);
    spareImage_ = std::move(image);
}

void PreviewRunner::request(Request request)
{
    job_.request([this, request = std::move(request)]() mutable {
        // The spare buffers are taken when the job begins, not when asked.
        auto result = std::make_shared<Result>();
        // exchange() leaves the spares empty, so a later job is not handed the same buffers.
        result->picture = std::exchange(sparePicture_, {});
        result->image = std::exchange(spareImage_, {});
        return QtConcurrent::run(LatestJob::pool(), [request = std::move(request), result]() -> LatestJob::Result {
            const isletrix::Raster& samples = *request.samples;
            const QSize size(samples.width, samples.height);
            if (result->image.size() != size || result->image.format() != QImage::Format_RGB32)
                result->image = QImage(size, QImage::Format_RGB32);
            // Not shared with anything shown any more: written in place.
            auto* bits = reinterpret_cast<std::uint32_t*>(result->image.bits());
            // The stride is in 32-bit pixels: a 400-byte line gives 100.
            const isletrix::PreviewImage image{bits, std::size_t(result->image.bytesPerLine() / 4)};
            if (isletrix::preparedFirst(request.rule)) {
                // Prepared once for the picture and settings; a new level only thresholds again.
                result->prepared = request.store->prepared(request.samples, request.rule);
                // request.level plays no part here: the level comes from the prepared samples and
                // goes back in the Result.
                result->level = isletrix::preparedLevel(*result->prepared);
                isletrix::makeRecipePreview(*result->prepared, result->level, *request.lines, request.linesDrawn,
                                            result->picture, image);
            } else {
                isletrix::makeThresholdPreview(samples, request.rule, request.level, *request.lines,
                                               request.linesDrawn, result->picture, image);
            }
            result->linesVersion = request.linesVersion;
            return result;
        });
    });
}
