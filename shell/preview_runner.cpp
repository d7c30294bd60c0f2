#include "preview_runner.h"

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

void PreviewRunner::recycle(isletrix::Picture picture, QImage image)
{
    sparePicture_ = std::move(picture);
    spareImage_ = std::move(image);
}

void PreviewRunner::start(Request request)
{
    running_ = true;
    auto result = std::make_shared<Result>();
    result->picture = std::move(sparePicture_);
    result->image = std::move(spareImage_);
    sparePicture_ = {};
    spareImage_ = {};
    watcher_.setFuture(QtConcurrent::run([request = std::move(request), result] {
        const isletrix::Raster& samples = *request.samples;
        const QSize size(samples.width, samples.height);
        if (result->image.size() != size || result->image.format() != QImage::Format_RGB32)
            result->image = QImage(size, QImage::Format_RGB32);
        // Not shared with anything shown any more: written in place.
        auto* bits = reinterpret_cast<std::uint32_t*>(result->image.bits());
        isletrix::makeThresholdPreview(samples, request.rule, request.level, *request.lines, request.linesDrawn,
                                       result->picture,
                                       {bits, std::size_t(result->image.bytesPerLine() / 4)});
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
