#pragma once

#include "latest_job.h"

#include "editing/picture_document.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

// Reads a picture to open off the interface thread, the newest request
// winning (see LatestJob): a big micrograph takes longer to read than the
// window may stand still.
class PictureReader : public QObject {
    Q_OBJECT
public:
    struct Result {
        QString path;
        isletrix::PlaneRequest plane;
        // None when it could not be read: `error` says why.
        std::optional<isletrix::OpenedFile> file;
        std::string error;
        // The display picture as the view shows it.
        QImage image;
        // A copy of the blank lines, for the jobs on the lines to share.
        std::shared_ptr<const isletrix::Picture> lines;
    };

    explicit PictureReader(QObject* parent = nullptr);

    void request(const QString& path, const isletrix::PlaneRequest& plane);
    // Forgets the waiting request and any result still to come.
    void cancel() { job_.cancel(); }
    bool busy() const { return job_.busy(); }

signals:
    void ready(std::shared_ptr<PictureReader::Result> result);

private:
    LatestJob job_;
};
