#include "search_runner.h"

#include "picture_view.h"

#include <QtConcurrent/QtConcurrentRun>

#include <exception>

SearchRunner::SearchRunner(QObject* parent) : QObject(parent)
{
    connect(&job_, &LatestJob::ready, this,
            [this](const LatestJob::Result& result) { emit ready(std::static_pointer_cast<Result>(result)); });
}

void SearchRunner::request(isletrix::SearchRequest request)
{
    job_.request([this, request = std::move(request)]() mutable {
        // The spare image is taken when the job begins, not when asked.
        QImage spare = std::exchange(spareImage_, {});
        return QtConcurrent::run(LatestJob::pool(), [request = std::move(request), spare = std::move(spare)]() mutable -> LatestJob::Result {
            auto result = std::make_shared<Result>();
            // The window is told of every failure, out of memory too: it
            // waits for the count to end.
            try {
                result->unpainted = std::move(spare);
                result->count = isletrix::CellSearch::count(std::move(request), [&](const isletrix::Picture& work) {
                    copyToImage(work, result->unpainted);
                });
            } catch (const std::exception& e) {
                result->count.reset();
                result->error = e.what();
            }
            return result;
        });
    });
}
