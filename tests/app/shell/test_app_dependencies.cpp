// The composition root builds each engine's graph on the one database file: a drain
// through the record runs the queue of that file with the repositories' handlers.

#include "app/app_dependencies.h"
#include "await_task.h"
#include "data/app_database.h"
#include "recording/note_draft_controller.h"
#include "recording/recording_controller.h"
#include "recording/voice_note_recording_flow.h"
#include "sync/job_queue.h"
#include "sync/realtime_sync.h"
#include "sync/sync_coordinator.h"
#include "transcription/transcription_policy.h"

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
    QVERIFY(drawerEngine.authController && drawerEngine.notesRepository &&
            drawerEngine.tasksRepository && drawerEngine.syncCoordinator &&
            drawerEngine.syncErrorReporter && drawerEngine.connectivity &&
            drawerEngine.notesDisplaySettings && drawerEngine.audioSourceResolver);
    QVERIFY(drawerEngine.realtimeSync && !drawerEngine.realtimeSync->isRunning());
    QVERIFY(drawerEngine.transcriptionPolicy && drawerEngine.recordingController &&
            drawerEngine.noteDraftController && drawerEngine.recordingFlow);
    // Recordings wait for their upload in the data directory: a temporary one is emptied
    // at reboot, with the audio of every voice note not uploaded yet.
    QCOMPARE(drawerEngine.recordingController->files().directory(),
             QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                 QStringLiteral("/recordings"));

    // Pushes of rows that no longer exist complete without a request, so the drain
    // needs no server; an unrouted type would fail with "no handler for <type>".
    AppDatabase outside(AppDatabase::defaultFilePath());
    JobQueue queue(outside, 5, QDateTime::currentDateTime());
    const qint64 noteJob = awaitTask(queue.enqueue(JobType::pushNote, {{"noteId", "n1"}}));
    const qint64 taskJob = awaitTask(queue.enqueue(JobType::pushTask, {{"taskId", "t1"}}));
    awaitTask(drawerEngine.syncCoordinator->drainNow());

    for (const qint64 id : {noteJob, taskJob}) {
        const auto job =
            awaitTask(outside.selectOne(Query<SyncJobsTable>().where(SyncJobsTable::id == id)));
        QVERIFY(job);
        QVERIFY2(job->status == JobStatus::done, qPrintable(job->lastError.value_or(QString())));
    }
}

QTEST_GUILESS_MAIN(TestAppDependencies)
#include "test_app_dependencies.moc"
