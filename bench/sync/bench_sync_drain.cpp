// Drain of 2,000 pending jobs with a handler that does nothing, on a database file
// in a temporary directory: jobs per second, and calls to the database thread per
// job (the target is at most 3: the claim, the completion, and a share of the
// final empty claim and the start-of-life recovery and pruning).

#include "await_task.h"
#include "data/app_database.h"
#include "sync/job_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <cstdio>

using namespace ketravo;

namespace {

constexpr int jobs = 2000;
constexpr double roundTripTarget = 3.0;

void enqueueAll(AppDatabase& database)
{
    const QDateTime now = QDateTime::currentDateTime();
    test::awaitTask(database.transaction([now](DatabaseSession& session) {
        for (int i = 0; i < jobs; ++i) {
            session.insert(
                SyncJobsCompanion::insert(JobType::pushNote, JobStatus::pending,
                                          {.payloadJson = QStringLiteral(R"({"n":%1})").arg(i),
                                           .nextAttemptAt = now,
                                           .createdAt = now}));
        }
    }));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A line per job on the terminal would be most of what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    QTemporaryDir directory;
    AppDatabase database(directory.filePath(QStringLiteral("ketravo.sqlite")));
    enqueueAll(database);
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
    const double roundTripsPerJob =
        static_cast<double>(database.roundTrips() - roundTripsBefore) / jobs;

    std::printf("drain of %d jobs, no-op handler: %.2f s, %.0f jobs/s\n", ran, seconds,
                ran / seconds);
    std::printf("database round trips per job: %.3f (target <= %.0f)\n", roundTripsPerJob,
                roundTripTarget);
    return ran == jobs && roundTripsPerJob <= roundTripTarget ? 0 : 1;
}
