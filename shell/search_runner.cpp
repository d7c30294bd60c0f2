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
    job_.request([request = std::move(request)]() mutable {
        return QtConcurrent::run([request = std::move(request)]() -> LatestJob::Result {
            auto result = std::make_shared<Result>();
            // The window is told of every failure, out of memory too: it
            // waits for the count to end.
            try {
                result->count = isletrix::CellSearch::count(
                    request, [&](const isletrix::Picture& work) { result->unpainted = toImage(work); });
            } catch (const std::exception& e) {
                result->count.reset();
                result->error = e.what();
            }
            return result;
        });
    });
}
