#pragma once

#include "latest_job.h"

#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/recipe/cell_rule.h"
#include "analysis/threshold/threshold.h"
#include "editing/prepared_store.h"
#include "editing/threshold_preview.h"

#include <QImage>
#include <QObject>

#include <cstdint>
#include <memory>

// Makes threshold previews off the interface thread, the newest request
// winning (see LatestJob).
class PreviewRunner : public QObject {
    Q_OBJECT
public:
    struct Request {
        std::shared_ptr<const isletrix::Raster> samples;
        isletrix::ThresholdRule rule;
        // Without a recipe or stain; under one the level is the prepared samples'.
        std::uint32_t level = 0;
        std::shared_ptr<const isletrix::Picture> lines;
        isletrix::LinesArea linesDrawn;
        std::uint64_t linesVersion = 0;
        // Where samples prepared under a recipe or stain are kept.
        std::shared_ptr<isletrix::PreparedStore> store;
    };
    struct Result {
        isletrix::Picture picture;
        QImage image;
        std::uint64_t linesVersion = 0;
        // Under a recipe or stain: what the level was chosen on, and the level.
        std::shared_ptr<const isletrix::PreparedMicrograph> prepared;
        std::uint32_t level = 0;
    };

    explicit PreviewRunner(QObject* parent = nullptr);

    void request(Request request);
    // A picture and image no longer shown, whose memory the next preview
    // may reuse: a new 64 MiB buffer costs more than filling one.
    void recycle(isletrix::Picture picture, QImage image);
    void cancel() { job_.cancel(); }
    bool busy() const { return job_.busy(); }

signals:
    void ready(std::shared_ptr<PreviewRunner::Result> result);

private:
    LatestJob job_;
    isletrix::Picture sparePicture_;
    QImage spareImage_;
};
