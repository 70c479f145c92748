// Drain of 2,000, 10,000 and 20,000 pending jobs with a handler that does nothing, each on
// a fresh database file in a temporary directory: jobs per second and calls to the
// database thread per job at each scale. The targets: jobs per second flat from 2,000 to
// 20,000 (no claim that slows as the table grows), and at most 3 calls per job (the
// claim, the completion, and a share of the final empty claim and the start-of-drain
// recovery and pruning).

#include "await_task.h"
#include "data/app_database.h"
#include "sync/job_runner.h"
#include "targets.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ketravo;

namespace {

constexpr int scales[] = {2000, 10000, 20000};
constexpr double roundTripTarget = 3.0;
constexpr double flatFactor = 1.5;

struct Figures
{
    double jobsPerSecond = 0;
    double roundTripsPerJob = 0;
    bool ranAll = false;
};

void enqueueAll(AppDatabase& database, int jobs)
{
    const QDateTime now = QDateTime::currentDateTime();
    test::awaitTask(database.transaction([now, jobs](DatabaseSession& session) {
        for (int i = 0; i < jobs; ++i) {
            session.insert(
                SyncJobsCompanion::insert(JobType::pushNote, JobStatus::pending,
                                          {.payloadJson = QStringLiteral(R"({"n":%1})").arg(i),
                                           .nextAttemptAt = now,
                                           .createdAt = now}));
        }
    }));
}

Figures measure(int jobs)
{
    QTemporaryDir directory;
    AppDatabase database(directory.filePath(QStringLiteral("ketravo.sqlite")));
    enqueueAll(database, jobs);
    JobQueue queue(database, 5);
    int ran = 0;
    JobRunner runner(queue,
                     {{JobType::pushNote,
                       [&ran](SyncJob) -> QCoro::Task<void> {
                           ++ran;
                           co_return;
                       }}},
                     {});

    const quint64 roundTripsBefore = database.roundTrips();
    QElapsedTimer timer;
    timer.start();
    test::awaitTask(runner.drain(), std::chrono::minutes(10));
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const Figures figures{.jobsPerSecond = ran / seconds,
                          .roundTripsPerJob =
                              static_cast<double>(database.roundTrips() - roundTripsBefore) / jobs,
                          .ranAll = ran == jobs};
    std::printf("%6d jobs: %.2f s, %.0f jobs/s, %.3f database round trips per job\n", jobs, seconds,
                figures.jobsPerSecond, figures.roundTripsPerJob);
    std::fflush(stdout);
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A line per job on the terminal would be most of what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    std::vector<Figures> curve;
    bool ranAll = true;
    double worstTrips = 0;
    for (const int jobs : scales) {
        curve.push_back(measure(jobs));
        ranAll = ranAll && curve.back().ranAll;
        worstTrips = std::max(worstTrips, curve.back().roundTripsPerJob);
    }
    if (!ranAll) {
        std::printf("a drain did not run every job\n");
    }
    ketravo::bench::Targets targets;
    // Flat in time per job: the largest scale's time per job against the smallest's.
    targets.flat("time per job, 20000 against 2000", 1 / curve.front().jobsPerSecond,
                 1 / curve.back().jobsPerSecond, flatFactor);
    targets.atMost("database round trips per job (largest of the scales)", worstTrips,
                   roundTripTarget, "");
    return ranAll ? targets.exitCode() : 1;
}
