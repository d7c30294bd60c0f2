#pragma once

#include "latest_job.h"
#include "lines_job.h"

#include "analysis/measure/cell_record.h"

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
    struct Request : LinesJobInput {
        // The cells counted are those it keeps (and under a recipe its size
        // filter).
        isletrix::CellFilter filter;
    };
    struct Result : LinesJobResult {
        std::int64_t cells = 0;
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
