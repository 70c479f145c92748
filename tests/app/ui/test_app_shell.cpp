// The app shell over a whole service graph against the dev server, with the host
// played by the other end of the engine's messenger: the requests on
// "kt.mainsync", bringing the window to the front, the recorder's reopen wish and
// the sync error messages.

#include "app/app_dependencies.h"
#include "auth/auth_controller.h"
#include "await_task.h"
#include "core/detached_task.h"
#include "data/app_database.h"
#include "dev_server_process.h"
#include "log_capture.h"
#include "notes/notes_repository.h"
#include "recording/recording_controller.h"
#include "spin_until.h"
#include "sync/sync_error_reporter.h"
#include "tasks/tasks_repository.h"
#include "ui/shell/app_shell.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <ketravo/runtime/binary_messenger.h>
#include <ketravo/runtime/channel_errors.h>

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::DevServerProcess;
using ketravo::test::LogCapture;
using ketravo::test::spinUntil;

namespace {

// Used twice: init() creates the account with it and signIn() logs in with it, so both must read
// the same constant.
const QString password = QStringLiteral("shell-password");
// The only workspace the test account belongs to. An account with two would stop at the workspace
// picker after login, and signIn() requires the authenticated status.
const QString workspace = QStringLiteral("2f5e8c1a-4b7d-4e21-9a3c-6d0b1e7f9a01");

enum class Target
{
    note,
    task,
};

} // namespace

// Lets QTest store a Target in a data table column and fetch it again. The macro specialises a Qt
// template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Target)

class TestAppShell : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openRequests_data();
    void openRequests();
    void openWaitsForTheSession();
    void startVoiceNoteBringsTheWindowFirst();
    void syncNowAndUnknownMethodsAnswerNothing();
    void frontFailureIsLoggedAndIgnored();
    void reopenAndSyncErrorsReachTheWindow();

private:
    // Plays the host sending one request on the main sync channel and returns the app's answer; a
    // null variant means an answer without a value.
    QVariant call(const QString& method, const QVariant& arguments = {});
    void signIn();
    // The host's side of "kt.quickdrawer": counts "showMainWindow".
    void answerShowMainWindow();

    // Started once for the whole run; init() only resets its state before each test.
    std::optional<DevServerProcess> _server;
    std::optional<AppDependencies> _app;
    // Holds both ends of the connection: the shell gets the app end, while call() and
    // answerShowMainWindow() use the host end. It has to outlive the shell and the host's drawer
    // channel.
    std::unique_ptr<runtime::BinaryMessenger> _messenger;
    // Stays null unless a test calls answerShowMainWindow(), which is how
    // frontFailureIsLoggedAndIgnored() gets a host that does not answer.
    std::unique_ptr<runtime::MethodChannel> _hostDrawer;
    std::unique_ptr<AppShell> _shell;
    // One list for both host calls and shell signals, so that a test can compare the order between
    // the two and not just that each happened.
    QStringList _hostEvents;
    QList<int> _tabs;
    QString _email;
    // Counts up over the whole run and is not reset in init(), so each test registers an address
    // that no earlier test has used.
    int _accounts = 0;
};

void TestAppShell::initTestCase()
{
    // Switches QStandardPaths to its test locations for the whole process. It comes before init()
    // first asks for the default database path, because init() clears the user data it finds
    // there.
    QStandardPaths::setTestModeEnabled(true);
    _server.emplace();
}

void TestAppShell::init()
{
    _server->control(QStringLiteral("/__test/reset"));
    // The temporary database object lives until the end of this statement, so it covers the whole
    // await and is gone before bootstrap() builds the service graph below.
    awaitTask(AppDatabase(AppDatabase::defaultFilePath()).clearAllUserData());
    _email = QStringLiteral("shell-%1@ketravo.test").arg(++_accounts);
    _server->control(QStringLiteral("/__test/auth/users"),
                     {{"email", _email},
                      {"password", password},
                      {"workspaces", QJsonArray{QJsonObject{{"account_uuid", workspace}}}}});
    // With startSync off, the tests ask for a sync themselves through the "syncNow" request.
    _app = AppDependencies::bootstrap(
        {.startSync = false,
         .config = AppConfig(AppEnvironment::localDev, _server->baseUrl().toString())});
    _messenger = std::make_unique<runtime::BinaryMessenger>();
    _hostEvents.clear();
    _tabs.clear();
    _shell = std::make_unique<AppShell>(AppShellServices{
        .authController = *_app->authController,
        .syncCoordinator = *_app->syncCoordinator,
        .notesRepository = *_app->notesRepository,
        .tasksRepository = *_app->tasksRepository,
        .syncErrorReporter = *_app->syncErrorReporter,
        .recordingController = *_app->recordingController,
        .messenger = _messenger->appEnd(),
    });
    // Stands in for the home shell, which would hand over its tab switch here. Without a callback
    // the relay drops tab requests, and _tabs would stay empty.
    _shell->homeShellController()->setShowTab([this](int tab) { _tabs << tab; });
    _shell->start();
    // The session check runs on after start(). Waiting for it to leave unknown keeps a test's own
    // login or request from overlapping with it.
    QVERIFY(spinUntil([this] { return _app->authController->status() != AuthStatus::unknown; }));
}

void TestAppShell::cleanup()
{
    // The shell and the host's channel go first, then detached tasks run out while the messenger
    // and the services still exist. Dropping either before the wait could leave a running task
    // with a destroyed object.
    _shell.reset();
    _hostDrawer.reset();
    QVERIFY(spinUntil([] { return detachedTasksRunning() == 0; }));
    _messenger.reset();
    _app.reset();
}

QVariant TestAppShell::call(const QString& method, const QVariant& arguments)
{
    // The channel is local, so it must live until the answer is in; awaitTask() blocks here for
    // that. Tests can therefore check the effects of a request right after call() without waiting
    // again.
    runtime::MethodChannel channel(_messenger->hostEnd(), AppShell::mainSyncChannel);
    return awaitTask(channel.invokeMethod(method, arguments));
}

void TestAppShell::signIn()
{
    awaitTask(_app->authController->login(_email, password));
    QCOMPARE(_app->authController->status(), AuthStatus::authenticated);
}

void TestAppShell::answerShowMainWindow()
{
    // Kept in a member because the handler has to stay registered after this helper returns. Call
    // it before the request that is expected to raise the window.
    _hostDrawer = std::make_unique<runtime::MethodChannel>(_messenger->hostEnd(),
                                                           AppShell::quickDrawerChannel);
    // Notes the method's name and completes with a null value, so the app sees its call succeed.
    _hostDrawer->setMethodCallHandler([this](runtime::MethodCall call) -> QCoro::Task<QVariant> {
        _hostEvents << call.method;
        co_return QVariant();
    });
}

void TestAppShell::openRequests_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<bool>("exists");

    QTest::newRow("note") << Target::note << true;
    QTest::newRow("task") << Target::task << true;
    QTest::newRow("unknown note") << Target::note << false;
    QTest::newRow("unknown task") << Target::task << false;
}

// A known id brings the window forward, switches the home shell's tab and asks the
// window to open it; an unknown one changes nothing.
void TestAppShell::openRequests()
{
    QFETCH(Target, target);
    QFETCH(bool, exists);

    answerShowMainWindow();
    signIn();
    // Stays in use for the two unknown rows; the other rows replace it with the id of a freshly
    // created note or task.
    QString id = QStringLiteral("no-such-id");
    if (exists) {
        id = target == Target::note
                 ? awaitTask(_app->notesRepository->createTextNote("Plan", "Plan")).id
                 : awaitTask(_app->tasksRepository->createTask("Call back")).id;
    }
    QSignalSpy notes(_shell.get(), &AppShell::noteOpenRequested);
    QSignalSpy tasks(_shell.get(), &AppShell::taskOpenRequested);
    // The window closes what is open before it opens the next one.
    connect(_shell.get(), &AppShell::noteOpenRequested, this, [this] { _hostEvents << "opened"; });
    // Both signals write to the list that the host handler also fills, which makes
    // "showMainWindow" before "opened" checkable. The connections end with the shell in cleanup().
    connect(_shell.get(), &AppShell::taskOpenRequested, this, [this] { _hostEvents << "opened"; });

    const QString method = target == Target::note ? "openNote" : "openTask";
    QCOMPARE(call(method, QVariantMap{{"id", id}}), QVariant());

    // Picks the spy that should fire for this row. In the note row, opened is notes and other is
    // tasks, which must stay at zero.
    QSignalSpy& opened = target == Target::note ? notes : tasks;
    QSignalSpy& other = target == Target::note ? tasks : notes;
    QCOMPARE(other.count(), 0);
    if (!exists) {
        QCOMPARE(opened.count(), 0);
        QVERIFY(_hostEvents.isEmpty());
        QVERIFY(_tabs.isEmpty());
        return;
    }
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.first().first().toString(), id);
    // The extra parentheses keep the comma inside the braces from being read as another macro
    // argument.
    QCOMPARE(_hostEvents, (QStringList{"showMainWindow", "opened"}));
    QCOMPARE(_tabs, QList<int>{target == Target::note ? HomeShellController::notesTab
                                                      : HomeShellController::tasksTab});
}

// A session that ended keeps the local notes, but opening them waits for a new sign-in.
void TestAppShell::openWaitsForTheSession()
{
    answerShowMainWindow();
    signIn();
    const QString id = awaitTask(_app->notesRepository->createTextNote("Plan", "Plan")).id;
    // Expired tokens alone could be renewed by a refresh, so the fault below makes the refresh
    // fail with 401 as well. Only both together end the session.
    _server->control(QStringLiteral("/__test/expire-tokens"));
    _server->control(QStringLiteral("/__test/faults"),
                     {{"path_prefix", "/api/v1/auth/refresh"},
                      {"status", 401},
                      {"code", "invalid_token"},
                      {"message", "The refresh token is invalid."}});
    // Serves here as a request that has to talk to the server and so runs into the ended session.
    // It still answers with nothing instead of an error.
    QCOMPARE(call("syncNow"), QVariant());
    QCOMPARE(_app->authController->status(), AuthStatus::unauthenticated);
    // Proves that the note is still stored locally, so the refused open below is due to the
    // session and not to an unknown id.
    QVERIFY(awaitTask(_app->notesRepository->noteById(id)).has_value());

    QSignalSpy notes(_shell.get(), &AppShell::noteOpenRequested);
    QCOMPARE(call("openNote", QVariantMap{{"id", id}}), QVariant());
    QCOMPARE(notes.count(), 0);
    QVERIFY(_hostEvents.isEmpty());
    QVERIFY(_tabs.isEmpty());
}

// The test does not sign in first: asking for the new note sheet does not depend on it.
void TestAppShell::startVoiceNoteBringsTheWindowFirst()
{
    answerShowMainWindow();
    connect(_shell.get(), &AppShell::newNoteSheetRequested, this,
            [this] { _hostEvents << "sheet"; });
    QCOMPARE(call("startVoiceNote"), QVariant());
    QCOMPARE(_hostEvents, (QStringList{"showMainWindow", "sheet"}));
}

void TestAppShell::syncNowAndUnknownMethodsAnswerNothing()
{
    signIn();
    const QString id = awaitTask(_app->notesRepository->createTextNote("Synced", "Synced")).id;
    QCOMPARE(call("syncNow"), QVariant());
    // The drain ran before the answer: the note reached the server.
    QVERIFY(awaitTask(_app->notesRepository->noteById(id))->remoteUid.has_value());

    // Carries a valid id so that only the method name is unknown; the answer is still null and not
    // an error.
    QCOMPARE(call("somethingElse", QVariantMap{{"id", id}}), QVariant());
}

// answerShowMainWindow() is left out on purpose, so the request to raise the window finds no
// handler on the host's end. The shell logs the failure and still asks for the sheet.
void TestAppShell::frontFailureIsLoggedAndIgnored()
{
    LogCapture log;
    QSignalSpy sheets(_shell.get(), &AppShell::newNoteSheetRequested);
    QCOMPARE(call("startVoiceNote"), QVariant());
    QVERIFY(log.contains(QStringLiteral("[App] showMainWindow failed: ")));
    QCOMPARE(sheets.count(), 1);
}

void TestAppShell::reopenAndSyncErrorsReachTheWindow()
{
    answerShowMainWindow();
    QSignalSpy sheets(_shell.get(), &AppShell::newNoteSheetRequested);
    // Goes straight to the controller and not over the channel. The signal is expected before the
    // call returns, hence no waiting.
    _app->recordingController->requestReopen();
    QCOMPARE(sheets.count(), 1);
    // Inside the window: nothing is raised.
    QVERIFY(_hostEvents.isEmpty());

    QSignalSpy messages(_shell.get(), &AppShell::syncErrorShown);
    _app->syncErrorReporter->messages().publish(QStringLiteral("Couldn't save a note change: A"));
    _app->syncErrorReporter->messages().publish(QStringLiteral("Couldn't save a note change: B"));
    // The shell passes on both messages, in order. Replacing the older one is left to the window,
    // which TestShellScreens checks.
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.last().first().toString(), QStringLiteral("Couldn't save a note change: B"));
}

QTEST_MAIN(TestAppShell)
#include "test_app_shell.moc"
