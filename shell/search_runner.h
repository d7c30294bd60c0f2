#pragma once

#include "latest_job.h"

#include "editing/cell_search.h"

#include <QImage>
#include <QObject>

#include <memory>
#include <optional>
#include <string>

// Counts for Search off the interface thread (see LatestJob), with the
// picture as it stands before the painting, for the window to paint.
class SearchRunner : public QObject {
    Q_OBJECT
public:
    struct Result {
        // None when the count failed: `error` says why.
        std::optional<isletrix::SearchCount> count;
        std::string error;
        // The picture counted, its cells still white.
        QImage unpainted;
    };

    explicit SearchRunner(QObject* parent = nullptr);

    void request(isletrix::SearchRequest request);
    // An image no longer shown, whose memory the next count's picture may
    // take: a new 64 MiB buffer costs more than filling one.
    void recycle(QImage image) { spareImage_ = std::move(image); }
    // Forgets the count under way: its result does not come.
    void cancel() { job_.cancel(); }
    bool busy() const { return job_.busy(); }

signals:
    void ready(std::shared_ptr<SearchRunner::Result> result);

private:
    LatestJob job_;
    QImage spareImage_;
};
