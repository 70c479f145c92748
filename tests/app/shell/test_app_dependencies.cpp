// The composition root builds each engine's graph on the one database file: a drain
// through the record runs the queue of that file with the repositories' handlers, and
// the session hooks are wired: an answer 401 renews the session and retries, signing
// out first pushes what is queued (even behind a drain that is still running), then
// clears the data, and nothing of the old session lands afterwards. The meeting services
// talk to the engine's host end: the watcher follows the detection choice, the host's
// answer on system audio reaches the settings, and both recording controllers tell the
// watcher while the app itself records.

#include "api/api_client.h"
#include "app/app_dependencies.h"
#include "auth/auth_controller.h"
#include "await_task.h"
#include "core/detached_task.h"
#include "data/app_database.h"
#include "dev_server_process.h"
#include "fake_meeting_host.h"
#include "log_capture.h"
#include "meeting/meeting_settings.h"
#include "meeting/native_meeting_detector.h"
#include "meeting/native_meeting_notifications.h"
#include "memory_token_store.h"
#include "notes/notes_api.h"
#include "notes/notes_repository.h"
#include "platform/linux/keychain_secure_store.h"
#include "recording/note_draft_controller.h"
#include "recording/recording_controller.h"
#include "recording/voice_note_recording_flow.h"
#include "spin_until.h"
#include "sync/job_queue.h"
#include "sync/realtime_sync.h"
#include "sync/sync_coordinator.h"
#include "transcription/transcription_policy.h"

#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::DevServerProcess;
using ketravo::test::FakeMeetingHost;
using ketravo::test::LogCapture;
using ketravo::test::MemoryTokenStore;
using ketravo::test::spinUntil;

namespace {

const QString refreshTokenKey = QStringLiteral("ketravo.auth.refresh_token");
const QString password = QStringLiteral("composition-password");
const QString workspace = QStringLiteral("2f5e8c1a-4b7d-4e21-9a3c-6d0b1e7f9a01");

} // namespace

class TestAppDependencies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void recordDrainsTheQueueOfTheDatabaseFile();
    void unauthorisedAnswerRenewsTheSessionAndRetries();
    void signingOutDuringADrainPushesTheEditThenLeavesNothing();
    void meetingSettingsDriveTheHostsWatcher();
    void recordingsTellTheWatcher_data();
    void recordingsTellTheWatcher();

private:
    // The drawer engine drains only when asked, so the test knows who ran the jobs.
    AppDependencies bootstrapAgainstTheServer() const;
    void signIn(const AppDependencies& app) const;
    QStringList serverNoteTitles() const;
    qint64 localNotes() const;

    std::optional<DevServerProcess> _server;
    QString _email;
    int _accounts = 0;
};

void TestAppDependencies::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    _server.emplace();
}

void TestAppDependencies::init()
{
    _server->control(QStringLiteral("/__test/reset"));
    awaitTask(AppDatabase(AppDatabase::defaultFilePath()).clearAllUserData());
    // A new account with one workspace, so that signing in opens the session at once.
    _email = QStringLiteral("composition-%1@ketravo.test").arg(++_accounts);
    _server->control(QStringLiteral("/__test/auth/users"),
                     {{"email", _email},
                      {"password", password},
                      {"workspaces", QJsonArray{QJsonObject{{"account_uuid", workspace}}}}});
}

AppDependencies TestAppDependencies::bootstrapAgainstTheServer() const
{
    return AppDependencies::bootstrap(
        {.startSync = false,
         .config = AppConfig(AppEnvironment::localDev, _server->baseUrl().toString())});
}

void TestAppDependencies::signIn(const AppDependencies& app) const
{
    awaitTask(app.authController->login(_email, password));
    QCOMPARE(app.authController->status(), AuthStatus::authenticated);
}

QStringList TestAppDependencies::serverNoteTitles() const
{
    MemoryTokenStore tokens;
    tokens.updateAccessToken(_server->accessToken(_email, password), std::nullopt);
    ApiClient client(AppConfig(AppEnvironment::localDev, _server->baseUrl().toString()), tokens);
    HttpNotesApi api(client);
    QStringList titles;
    for (const VoiceNote& note : awaitTask(api.list()).items) {
        titles.append(note.title.value_or(QString()));
    }
    return titles;
}

qint64 TestAppDependencies::localNotes() const
{
    AppDatabase database(AppDatabase::defaultFilePath());
    return awaitTask(database.count(Query<NotesTable>()));
}

void TestAppDependencies::recordDrainsTheQueueOfTheDatabaseFile()
{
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
    JobQueue queue(outside, 5);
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

void TestAppDependencies::unauthorisedAnswerRenewsTheSessionAndRetries()
{
    const AppDependencies app = bootstrapAgainstTheServer();
    signIn(app);
    const auto keychain = KeychainSecureStore::tokenStorage();
    const std::optional<QString> signedInWith = awaitTask(keychain->read(refreshTokenKey));
    QVERIFY(signedInWith);
    _server->control(QStringLiteral("/__test/notes/seed"), {{"email", _email}, {"count", 2}});
    _server->control(QStringLiteral("/__test/expire-tokens"));

    awaitTask(app.notesRepository->pullNotes());

    QCOMPARE(localNotes(), 2);
    const std::optional<QString> renewed = awaitTask(keychain->read(refreshTokenKey));
    QVERIFY(renewed && renewed != signedInWith);
    QCOMPARE(app.authController->status(), AuthStatus::authenticated);
}

void TestAppDependencies::signingOutDuringADrainPushesTheEditThenLeavesNothing()
{
    const AppDependencies app = bootstrapAgainstTheServer();
    signIn(app);
    _server->control(QStringLiteral("/__test/notes/seed"), {{"email", _email}, {"count", 3}});
    // The pull's list request is held at the server while the user edits and signs out.
    _server->control(
        QStringLiteral("/__test/faults"),
        {{"method", "GET"}, {"path_prefix", "/api/v1/user-notes"}, {"delay_ms", 1500}});
    awaitTask(app.notesRepository->requestPull());
    AppDatabase outside(AppDatabase::defaultFilePath());
    const qint64 pull = awaitTask(outside.selectOne(Query<SyncJobsTable>()))->id;
    LogCapture log;
    auto draining = app.syncCoordinator->drainNow();
    QVERIFY(spinUntil([&] {
        return awaitTask(outside.selectOne(Query<SyncJobsTable>().where(SyncJobsTable::id == pull)))
                   ->status == JobStatus::running;
    }));
    awaitTask(app.notesRepository->createTextNote(QStringLiteral("<p>Last words</p>"),
                                                  QStringLiteral("Written before signing out")));

    awaitTask(app.authController->logout());

    QVERIFY(serverNoteTitles().contains(QStringLiteral("Written before signing out")));
    QCOMPARE(app.authController->status(), AuthStatus::unauthenticated);
    QCOMPARE(awaitTask(KeychainSecureStore::tokenStorage()->read(refreshTokenKey)),
             std::optional<QString>());
    // Once the pull has ended, the tables are still empty.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("[JobRunner] pullNotes #%1 ").arg(pull)),
                             10000);
    awaitTask(std::move(draining));
    QCOMPARE(localNotes(), 0);
    QCOMPARE(awaitTask(outside.count(Query<SyncJobsTable>())), 0);
}

void TestAppDependencies::meetingSettingsDriveTheHostsWatcher()
{
    const QString watcher = QStringLiteral("kt.meetingwatcher");
    FakeMeetingHost host;
    host.answer(watcher, QStringLiteral("supportsSystemAudioCapture"), QVariant(true));
    const AppDependencies app =
        AppDependencies::bootstrap({.startSync = false, .messenger = &host.appEnd()});
    QVERIFY(app.meetingDetector && app.meetingNotifications && app.meetingSettings &&
            app.meetingRecordingController && app.meetingDraftController &&
            app.meetingRecordingFlow);
    QVERIFY(app.meetingRecordingController != app.recordingController);
    QVERIFY(app.meetingDraftController != app.noteDraftController);
    QVERIFY(spinUntil([&] { return app.meetingSettings->systemAudioCaptureSupported(); }));
    // The stored choices have loaded, so they cannot overtake the ones made here.
    QVERIFY(spinUntil([] { return detachedTasksRunning() == 0; }));

    host.clearCalls();
    awaitTask(app.meetingSettings->setDetectionEnabled(true));
    QVERIFY(host.waitForCalls(watcher, 1));
    QVERIFY(host.waitForCalls(QStringLiteral("kt.notifications"), 1));
    QCOMPARE(host.methods(watcher), QStringList{"start"});
    QCOMPARE(host.methods(QStringLiteral("kt.notifications")), QStringList{"requestAuthorization"});
    awaitTask(app.meetingSettings->setDetectionEnabled(false));
    QVERIFY(host.waitForCalls(watcher, 2));
    QCOMPARE(host.methods(watcher).last(), QStringLiteral("stop"));
}

void TestAppDependencies::recordingsTellTheWatcher_data()
{
    QTest::addColumn<bool>("meeting");

    QTest::newRow("voice note") << false;
    QTest::newRow("meeting") << true;
}

void TestAppDependencies::recordingsTellTheWatcher()
{
    QFETCH(bool, meeting);

    const QString watcher = QStringLiteral("kt.meetingwatcher");
    FakeMeetingHost host;
    const AppDependencies app =
        AppDependencies::bootstrap({.startSync = false, .messenger = &host.appEnd()});
    RecordingController& controller =
        meeting ? *app.meetingRecordingController : *app.recordingController;
    QVERIFY(
        spinUntil([&] { return host.methods(watcher).contains("supportsSystemAudioCapture"); }));
    host.clearCalls();

    auto recording = controller.startAndAwait();
    QVERIFY(spinUntil([&] { return controller.isRecording(); }));
    QCOMPARE(host.methods(QStringLiteral("kt.meetingrecorder")),
             meeting ? QStringList{"start"} : QStringList());
    QCOMPARE(host.calls(watcher).size(), 1);
    QCOMPARE(host.calls(watcher).first().method, QStringLiteral("setSelfRecording"));
    QCOMPARE(host.calls(watcher).first().arguments, QVariant(QVariantMap{{"active", true}}));

    awaitTask(controller.cancel());
    QVERIFY(host.waitForCalls(watcher, 2));
    QCOMPARE(host.calls(watcher).last().arguments, QVariant(QVariantMap{{"active", false}}));
}

QTEST_GUILESS_MAIN(TestAppDependencies)
#include "test_app_dependencies.moc"
