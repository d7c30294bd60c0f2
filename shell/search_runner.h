#pragma once

#include "latest_job.h"

#include "editing/cell_search.h"

#include <QImage>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// Counts for Search off the interface thread (see LatestJob): the count,
// then its painting handed over in stages, the cells coloured in the order
// the scan met them, each stage shown before the next is made.
class SearchRunner : public QObject {
    Q_OBJECT
public:
    struct Result {
        // None when the count failed: `error` says why.
        std::optional<isletrix::SearchCount> count;
        std::string error;
        // The count's picture as the display shows it.
        QImage image;
    };

    explicit SearchRunner(QObject* parent = nullptr);
    ~SearchRunner() override;

    void request(isletrix::SearchRequest request);
    // Forgets the count under way: neither its stages nor its result come.
    void cancel();
    bool busy() const { return job_.busy(); }
    // The stage just received has been shown: the next may be made.
    void stageShown();

signals:
    // A stage of the painting: cells 1 to `cells` coloured, later ones
    // still white.
    void stage(QImage image, std::int64_t cells);
    void ready(std::shared_ptr<SearchRunner::Result> result);

private:
    struct Pacing;
    LatestJob job_;
    std::shared_ptr<Pacing> pacing_;
};
