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
        // The seeds, and the smallest cell (none: the picture's own default).
        isletrix::SplitChoice choice;
    };
    struct Result : LinesJobResult {
        isletrix::SuggestedLines suggested;
    };

    explicit SuggestRunner(QObject* parent = nullptr);

    // The proposals for `base`, made from the request's samples: what the
    // job does, on the caller's thread. Seeds on intensity take the
    // brightness from the request's store (made there once).
    static isletrix::SuggestedLines suggest(const Request& request, const isletrix::CountBase& base);
    // Whether suggest() needs no more than a split (the brightness kept).
    static bool quick(const Request& request, const isletrix::CountBase& base);

    void request(Request request);
    // Forgets the waiting request and any result still to come.
    void cancel() { job_.cancel(); }
    bool busy() const { return job_.busy(); }

signals:
    void ready(std::shared_ptr<SuggestRunner::Result> result);

private:
    LatestJob job_;
};
