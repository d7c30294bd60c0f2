/*
 * Reads and converts a picture on a pool thread, then signals one shared result, for success and
 * failure alike.
 */
#include "picture_reader.h"

#include "picture_view.h"

#include <QtConcurrent/QtConcurrentRun>

#include <exception>

PictureReader::PictureReader(QObject* parent) : QObject(parent)
{
    // The cast holds because request() only gives the job work that returns a Result.
    connect(&job_, &LatestJob::ready, this,
            [this](const LatestJob::Result& result) { emit ready(std::static_pointer_cast<Result>(result)); });
}

void PictureReader::request(const QString& path, const isletrix::PlaneRequest& plane)
{
    // Captured by value: the work may run after the caller's references are gone.
    job_.request([path, plane] {
        return QtConcurrent::run(LatestJob::pool(), [path, plane]() -> LatestJob::Result {
            auto result = std::make_shared<Result>();
            result->path = path;
            result->plane = plane;
            try {
                result->file = isletrix::PictureDocument::readFile(path.toStdString(), plane);
                result->image = toImage(result->file->picture);
                result->lines = std::make_shared<const isletrix::Picture>(result->file->lines);
            } catch (const std::exception& e) {
                // Converting may throw after the read succeeded: an error never comes with a file.
                result->file.reset();
                result->error = e.what();
            }
            return result;
        });
    });
}
