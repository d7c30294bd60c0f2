#pragma once

#include "latest_job.h"

#include "editing/line_suggestions.h"
#include "editing/live_count.h"

#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/threshold/threshold.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

// Proposes separating lines for big pictures off the interface thread, the
// newest request winning (see LatestJob); the caller compares the versions.
class SuggestRunner : public QObject {
    Q_OBJECT
public:
    struct Request {
        // The picture counted before the lines; none: made from the samples.
        std::shared_ptr<const isletrix::Picture> base;
        std::shared_ptr<const isletrix::Raster> samples;
        std::optional<isletrix::ThresholdRule> threshold;
        isletrix::LinesSteps steps;
        std::uint64_t linesVersion = 0;
        std::uint64_t baseVersion = 0;
        // None: the picture's own default.
        std::optional<double> smallestCell;
    };
    struct Result {
        isletrix::SuggestedLines suggested;
        std::shared_ptr<const isletrix::Picture> base;
        std::uint64_t linesVersion = 0;
        std::uint64_t baseVersion = 0;
    };

    explicit SuggestRunner(QObject* parent = nullptr);

    void request(Request request);
    // Forgets the waiting request and any result still to come.
    void cancel() { job_.cancel(); }
    bool busy() const { return job_.busy(); }

signals:
    void ready(std::shared_ptr<SuggestRunner::Result> result);

private:
    LatestJob job_;
};
