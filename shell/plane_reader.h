#pragma once

#include "latest_job.h"

#include "analysis/stack/plane_choice.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>

// Reads planes of the open file off the interface thread, the newest request
// winning (see LatestJob): a maximum over many z planes reads them all.
class PlaneReader : public QObject {
    Q_OBJECT
public:
    struct Result {
        std::string path;
        isletrix::PlaneRequest plane;
        // None when it could not be read: `error` says why.
        std::optional<isletrix::PlaneRead> read;
        std::string error;
    };

    explicit PlaneReader(QObject* parent = nullptr);

    void request(const std::string& path, const isletrix::PlaneRequest& plane);
    // Forgets the waiting request and any result still to come.
    void cancel() { job_.cancel(); }
    bool busy() const { return job_.busy(); }

signals:
    void ready(std::shared_ptr<PlaneReader::Result> result);

private:
    LatestJob job_;
};
