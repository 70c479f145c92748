// The composition root builds each engine's graph on the one database file: a drain
// through the record runs the queue of that file.

#include "app/app_dependencies.h"
#include "await_task.h"
#include "data/app_database.h"
#include "sync/job_queue.h"
#include "sync/sync_coordinator.h"

#include <QStandardPaths>
#include <QTest>

using namespace ketravo;
using ketravo::test::awaitTask;

class TestAppDependencies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void recordDrainsTheQueueOfTheDatabaseFile();
};

void TestAppDependencies::recordDrainsTheQueueOfTheDatabaseFile()
{
    // The drawer engine drains only when asked, so the test knows who ran the job.
    const AppDependencies drawerEngine = AppDependencies::bootstrap({.startSync = false});
    QVERIFY(drawerEngine.syncCoordinator && drawerEngine.syncErrorReporter &&
            drawerEngine.connectivity);

    AppDatabase outside(AppDatabase::defaultFilePath());
    JobQueue queue(outside, 5, QDateTime::currentDateTime());
    const qint64 id = awaitTask(queue.enqueue(JobType::pushNote, {{"noteId", "n1"}}));
    awaitTask(drawerEngine.syncCoordinator->drainNow());

    const auto job =
        awaitTask(outside.selectOne(Query<SyncJobsTable>().where(SyncJobsTable::id == id)));
    QVERIFY(job);
    QCOMPARE(job->attempts, 1);
    QCOMPARE(job->lastError, QStringLiteral("no handler for pushNote"));
}

QTEST_GUILESS_MAIN(TestAppDependencies)
#include "test_app_dependencies.moc"
