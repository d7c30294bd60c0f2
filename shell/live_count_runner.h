#pragma once

#include "latest_job.h"

#include "editing/live_count.h"

#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/threshold/threshold.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

// Counts big pictures off the interface thread, the newest request winning
// (see LatestJob); only results for what the window still shows are worth
// showing (the caller compares the versions).
class LiveCountRunner : public QObject {
    Q_OBJECT
public:
    struct Request {
        // The picture counted before the lines; none: made from the samples.
        std::shared_ptr<const isletrix::Picture> base;
        std::shared_ptr<const isletrix::Raster> samples;
        std::optional<isletrix::ThresholdRule> threshold;
        // The steps that made the lines from blank ones.
        isletrix::LinesSteps steps;
        std::uint64_t linesVersion = 0;
        std::uint64_t baseVersion = 0;
        // The cells counted are those it keeps.
        isletrix::CellFilter filter;
    };
    struct Result {
        std::int64_t cells = 0;
        std::shared_ptr<const isletrix::Picture> base;
        std::uint64_t linesVersion = 0;
        std::uint64_t baseVersion = 0;
    };

    explicit LiveCountRunner(QObject* parent = nullptr);

    void request(Request request);
    // Forgets the waiting request and any result still to come.
    void cancel() { job_.cancel(); }
    bool busy() const { return job_.busy(); }

signals:
    void ready(std::shared_ptr<LiveCountRunner::Result> result);

private:
    LatestJob job_;
};
