#pragma once

#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/threshold/threshold.h"
#include "editing/threshold_preview.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

// Makes threshold previews off the interface thread, one at a time: while
// one is being made, only the newest request waits, so a slider dragged
// over a big picture never queues up work and the window never blocks.
class PreviewRunner : public QObject {
    Q_OBJECT
public:
    struct Request {
        std::shared_ptr<const isletrix::Raster> samples;
        isletrix::ThresholdRule rule;
        std::uint32_t level = 0;
        std::shared_ptr<const isletrix::Picture> lines;
        isletrix::LinesArea linesDrawn;
        std::uint64_t linesVersion = 0;
    };
    struct Result {
        isletrix::Picture picture;
        QImage image;
        std::uint64_t linesVersion = 0;
    };

    explicit PreviewRunner(QObject* parent = nullptr);
    ~PreviewRunner() override;

    void request(Request request);
    // A picture and image no longer shown, whose memory the next preview
    // may reuse: a new 64 MiB buffer costs more than filling one.
    void recycle(isletrix::Picture picture, QImage image);
    // Forgets the waiting request and any result still to come.
    void cancel();
    bool busy() const { return running_; }

signals:
    // A preview is ready; the newest request made so far may be a later one.
    void ready(std::shared_ptr<PreviewRunner::Result> result);

private:
    void start(Request request);
    void finished();

    QFutureWatcher<std::shared_ptr<Result>> watcher_;
    std::optional<Request> waiting_;
    isletrix::Picture sparePicture_;
    QImage spareImage_;
    bool running_ = false;
    bool cancelled_ = false;
};
