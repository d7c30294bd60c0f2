// The newest-wins job runner behind the threshold preview and the live count.
#include "shell/latest_job.h"

#include <QSemaphore>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Jobs that return their number once let go.
struct Jobs {
    LatestJob runner;
    std::vector<int> shown;
    std::vector<int> started;
    // Holds every job back until finishAll, so the first is sure to be still running while the
    // test makes its other requests.
    QSemaphore go;

    Jobs()
    {
        QObject::connect(&runner, &LatestJob::ready, [this](const LatestJob::Result& r) {
            // The result comes without its type, so this cast has to match the int the job makes.
            shown.push_back(*std::static_pointer_cast<int>(r));
        });
    }
    void request(int n)
    {
        runner.request([this, n] {
            // Noted when the runner really starts the job, not when it is requested, so replaced
            // requests never appear here.
            started.push_back(n);
            return QtConcurrent::run([this, n]() -> LatestJob::Result {
                go.acquire();
                return std::make_shared<int>(n);
            });
        });
    }
    void finishAll()
    {
        // Each job takes one permit, so 100 is enough for those that start only after this call as
        // well.
        go.release(100);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !runner.busy(); }));
        QCoreApplication::processEvents();
    }
};

TEST(LatestJob, OnlyTheNewestWaitingRequestRuns)
{
    Jobs jobs;
    for (int n = 1; n <= 4; ++n)
        jobs.request(n);
    // Job 1 starts at once and 2 waits; 3 takes the place of 2, then 4 that of 3.
    jobs.finishAll();
    EXPECT_EQ(jobs.started, (std::vector<int>{1, 4})) << "2 and 3 were replaced while 1 ran";
    EXPECT_EQ(jobs.shown, (std::vector<int>{1, 4}));
}

TEST(LatestJob, ACancelledJobNeverShowsEvenWhenAnotherFollowsAtOnce)
{
    Jobs jobs;
    jobs.request(1);
    jobs.request(2);
    // Drops the waiting job 2 and the result of job 1, which has already started and still runs to
    // its end.
    jobs.runner.cancel();
    jobs.request(3);
    jobs.finishAll();
    EXPECT_EQ(jobs.started, (std::vector<int>{1, 3}));
    EXPECT_EQ(jobs.shown, (std::vector<int>{3}));
}

} // namespace
