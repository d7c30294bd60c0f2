#include "plane_reader.h"

#include <QtConcurrent/QtConcurrentRun>

#include <exception>

PlaneReader::PlaneReader(QObject* parent) : QObject(parent)
{
    connect(&job_, &LatestJob::ready, this,
            [this](const LatestJob::Result& result) { emit ready(std::static_pointer_cast<Result>(result)); });
}

void PlaneReader::request(const std::string& path, const isletrix::PlaneRequest& plane)
{
    job_.request([path, plane] {
        return QtConcurrent::run(LatestJob::pool(), [path, plane]() -> LatestJob::Result {
            auto result = std::make_shared<Result>();
            result->path = path;
            result->plane = plane;
            // A file that went or changed since it was opened is the user's
            // to hear about, not a job that silently failed.
            try {
                result->read = isletrix::readRequestedPlane(path, plane);
            } catch (const std::exception& e) {
                result->error = e.what();
            }
            return result;
        });
    });
}
