// Whole drains on a real database file: two runners on two connections share the
// work without running a job twice, and a process killed part-way through a drain
// loses no job — the next start runs what it left.
//
// The killed process is this test program started again with --drain-child.

#include "await_task.h"
#include "data/app_database.h"
#include "sync/job_runner.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace ketravo;
using ketravo::test::awaitTask;

namespace {

// main compares the first argument with this flag, and killedDrainLosesNoJob passes it ahead of
// the two file paths. Both sides must keep the same order and number of arguments.
constexpr auto childFlag = "--drain-child";

// The handler keeps a reference to the caller's list, so that list must outlive the runner the
// handler is given to.
JobRunner::Handler recordingInto(QList<qint64>& ran)
{
    return [&ran](SyncJob job) -> QCoro::Task<void> {
        ran << job.id;
        // The co_return is what makes this lambda a coroutine; without it the body would have to
        // return a task itself.
        co_return;
    };
}

// Pending pushNote jobs, due now, written in one transaction.
QSet<qint64> enqueueMany(AppDatabase& database, int count)
{
    // One instant for the whole batch: a job is due from the moment it is written, so a drain
    // started afterwards has nothing to wait for.
    const QDateTime now = QDateTime::currentDateTime();
    const QList<qint64> ids =
        awaitTask(database.transaction([count, now](DatabaseSession& session) {
            QList<qint64> inserted;
            for (int i = 0; i < count; ++i) {
                inserted << session.insert(
                    SyncJobsCompanion::insert(JobType::pushNote, JobStatus::pending,
                                              {.payloadJson = QStringLiteral(R"({"n":%1})").arg(i),
                                               .nextAttemptAt = now,
                                               .createdAt = now}));
            }
            return inserted;
        }));
    return QSet<qint64>(ids.begin(), ids.end());
}

// A file that cannot be opened gives an empty list. The parent relies on this, because it starts
// polling before the child has created the record.
QList<qint64> idsInFile(const QString& path)
{
    QFile file(path);
    QList<qint64> ids;
    if (file.open(QIODevice::ReadOnly)) {
        // Each id ends with a newline, so the last piece is empty and is skipped: "7\n8\n" splits
        // into "7", "8" and "".
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty()) {
                ids << line.toLongLong();
            }
        }
    }
    return ids;
}

// The child: drains the queue slowly, writing each job's id to the record file
// before the job's work "ends", until it is killed.
int runDrainChild(const QString& databasePath, const QString& recordPath)
{
    AppDatabase database(databasePath);
    JobQueue queue(database, 5);
    QFile record(recordPath);
    if (!record.open(QIODevice::Append)) {
        return 2;
    }
    JobRunner runner(queue,
                     {{JobType::pushNote,
                       [&record](SyncJob job) -> QCoro::Task<void> {
                           record.write(QByteArray::number(job.id) + '\n');
                           // SIGKILL runs no destructors, so an id still in QFile's buffer would
                           // be lost and the parent would miscount what the child ran.
                           record.flush();
                           // Run one after another, 300 jobs take at least three seconds at this
                           // pace, which leaves the parent time to kill the child part-way.
                           co_await QCoro::sleepFor(std::chrono::milliseconds(10));
                       }}},
                     {});
    awaitTask(runner.drain(), std::chrono::minutes(5));
    return 0;
}

} // namespace

class TestJobDrain : public QObject
{
    Q_OBJECT

private slots:
    void twoRunnersShareTheQueueWithoutRunningAJobTwice();
    void killedDrainLosesNoJob();
};

void TestJobDrain::twoRunnersShareTheQueueWithoutRunningAJobTwice()
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("ketravo.sqlite"));
    // The two engines of one process share the set of claimed jobs.
    const auto claims = std::make_shared<ClaimedJobs>();
    // Two AppDatabase objects on one path stand for the two engines, each with a connection of its
    // own.
    AppDatabase mainDatabase(path);
    AppDatabase drawerDatabase(path);
    JobQueue mainQueue(mainDatabase, 5, &QDateTime::currentDateTime, claims);
    JobQueue drawerQueue(drawerDatabase, 5, &QDateTime::currentDateTime, claims);
    const QSet<qint64> enqueued = enqueueMany(mainDatabase, 2000);
    QList<qint64> ranInMain;
    QList<qint64> ranInDrawer;
    JobRunner mainRunner(mainQueue, {{JobType::pushNote, recordingInto(ranInMain)}}, {});
    JobRunner drawerRunner(drawerQueue, {{JobType::pushNote, recordingInto(ranInDrawer)}}, {});

    // Both drains are started before either is awaited. Awaiting the first one here would let it
    // empty the queue alone, and the check that both runners took part would fail.
    auto mainDrain = mainRunner.drain();
    auto drawerDrain = drawerRunner.drain();
    awaitTask(std::move(mainDrain), std::chrono::minutes(2));
    awaitTask(std::move(drawerDrain), std::chrono::minutes(2));

    const QList<qint64> all = ranInMain + ranInDrawer;
    const QSet<qint64> distinct(all.begin(), all.end());
    // A job run twice makes the list longer than the set: 2001 runs of 2000 jobs fail here. The
    // next check catches a job that was skipped.
    QCOMPARE(all.size(), distinct.size());
    QCOMPARE(distinct, enqueued);
    QVERIFY2(!ranInMain.isEmpty() && !ranInDrawer.isEmpty(), "one runner did all the work");
    const qint64 notDone = awaitTask(
        mainDatabase.count(Query<SyncJobsTable>().where(SyncJobsTable::status != JobStatus::done)));
    QCOMPARE(notDone, 0);
}

void TestJobDrain::killedDrainLosesNoJob()
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("ketravo.sqlite"));
    const QString recordPath = directory.filePath(QStringLiteral("ran-in-child.txt"));
    QSet<qint64> enqueued;
    {
        // This connection is closed at the end of the block, before the child opens the file.
        AppDatabase database(path);
        enqueued = enqueueMany(database, 300);
    }

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(childFlag), path, recordPath});
    QVERIFY(child.waitForStarted());
    // Thirty recorded ids out of 300 show that the child is in the middle of its drain.
    QTRY_VERIFY_WITH_TIMEOUT(idsInFile(recordPath).size() >= 30, 60000);
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    // The record is read after the child has ended, so no more ids can be added to it.
    QVERIFY(child.waitForFinished());
    const QList<qint64> ranInChild = idsInFile(recordPath);
    QVERIFY2(ranInChild.size() < enqueued.size(), "the child finished before it was killed");

    AppDatabase database(path);
    JobQueue queue(database, 5);
    QList<qint64> ranAfterRestart;
    JobRunner runner(queue, {{JobType::pushNote, recordingInto(ranAfterRestart)}}, {});
    awaitTask(runner.drain(), std::chrono::minutes(2));

    const QSet<qint64> childSet(ranInChild.begin(), ranInChild.end());
    const QSet<qint64> restartSet(ranAfterRestart.begin(), ranAfterRestart.end());
    QCOMPARE(childSet | restartSet, enqueued);
    // The child records an id before the job's work ends, so the job cut off by the kill may be in
    // both sets. If the child recorded 1 to 30 and died during 30, the restart runs 30 to 300 and
    // the sets share one id.
    QVERIFY2((childSet & restartSet).size() <= 1, "more than the interrupted job ran twice");
    const qint64 notDone = awaitTask(
        database.count(Query<SyncJobsTable>().where(SyncJobsTable::status != JobStatus::done)));
    QCOMPARE(notDone, 0);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Thousands of "done" lines would bury the test's own output.
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    const QStringList arguments = app.arguments();
    // Four arguments are the program's path, the flag, the database path and the record path. Any
    // other command line goes on to Qt Test, so its usual options keep working.
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String(childFlag)) {
        return runDrainChild(arguments.at(2), arguments.at(3));
    }
    TestJobDrain test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_job_drain.moc"
