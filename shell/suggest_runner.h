#pragma once

#include "latest_job.h"
#include "lines_job.h"

#include "editing/line_suggestions.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

// Proposes separating lines for big pictures off the interface thread, the
// newest request winning (see LatestJob); the caller compares the versions.
class SuggestRunner : public QObject {
    Q_OBJECT
public:
    struct Request : LinesJobInput {
        // None: the picture's own default.
        std::optional<double> smallestCell;
    };
    struct Result : LinesJobResult {
        isletrix::SuggestedLines suggested;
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
