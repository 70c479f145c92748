// The program as a user starts it: its command line, one running instance that
// later launches hand their requests to, what closing the main window does, and
// the window's place kept across runs.

#include "app_delegate.h"
#include "spin_until.h"

#include <QLocalSocket>
#include <QProcess>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <ketravo/runtime/app_library.h>

using namespace ketravo;
using test::spinUntil;

namespace {

// A loopback address, so the failing update check never leaves the machine.
const QUrl unreachableFeed(QStringLiteral("http://127.0.0.1:9/updates/linux.json"));

// Keeps only a reference because the delegate takes ownership of the notifier while the tests go
// on reading the list. The list must outlive the delegate.
class RecordingNotifier : public host::DesktopNotifier
{
public:
    explicit RecordingNotifier(QStringList& summaries)
        : _summaries(summaries)
    {}
    // The body is dropped; tests compare summaries only.
    void notify(const QString& summary, const QString&) override { _summaries.append(summary); }

private:
    QStringList& _summaries;
};

// The default exit code of -1 stands for a process that did not start, did not end in time or
// crashed, so it can never pass for a success.
struct Finished
{
    int exitCode = -1;
    QString output;
};

// Runs `ketravo` with the arguments while this process keeps serving its events.
Finished runKetravo(const QStringList& arguments)
{
    QProcess process;
    process.setProgram(QStringLiteral(KETRAVO_HOST_PATH));
    process.setArguments(arguments);
    process.start();
    // Waiting must keep the event loop turning. The launched program talks to the instance server
    // inside this very process, and a blocking wait would leave its request unanswered until the
    // timeout.
    if (!process.waitForStarted() ||
        !spinUntil([&] { return process.state() == QProcess::NotRunning; },
                   std::chrono::seconds(20))) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // An exit code means something only after a normal exit; a crash is reported as -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

} // namespace

// One delegate with its window and instance server plays the running program for the whole suite.
// The slots run in declaration order on that shared state, so each test first brings the window
// into the state it needs.
class TestHostProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void commandLineAnswersWithoutAWindow_data();
    void commandLineAnswersWithoutAWindow();
    void laterLaunchHandsItsRequestToTheRunningInstance_data();
    void laterLaunchHandsItsRequestToTheRunningInstance();
    void unknownInstanceRequestIsIgnored();
    void controlZeroShowsTheMainWindow();
    void windowPlaceIsKeptAcrossRuns();
    // Last: it ends the application's event loop.
    void closingTheWindowWithoutATrayQuits();

private:
    QQuickView& _window() { return _delegate->mainWindow().view(); }

    QTemporaryDir _runtimeDirectory;
    std::unique_ptr<runtime::AppLibrary> _app;
    // The running instance, without a tray like the test display; the feed is
    // unreachable, so only an update check on request says anything.
    QStringList _notifications;
    // Declared after the library and the notification list it refers to, and so destroyed before
    // them.
    std::unique_ptr<host::AppDelegate> _delegate;
    std::unique_ptr<host::InstanceServer> _server;
};

void TestHostProcess::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("ketravo-test-host-process"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    // The instance socket lives here, for this process and the ones it starts.
    QVERIFY(_runtimeDirectory.isValid());
    // Must come before the server listens and before any child starts. Children inherit the
    // variable and so look for the socket in the same place.
    qputenv("XDG_RUNTIME_DIR", _runtimeDirectory.path().toLocal8Bit());
    _app = std::make_unique<runtime::AppLibrary>(QStringLiteral(KETRAVO_APP_LIBRARY_PATH));
    _delegate = std::make_unique<host::AppDelegate>(
        *_app, host::AppDelegate::Options{.updateFeed = unreachableFeed, .trayAvailable = false},
        std::make_unique<RecordingNotifier>(_notifications));
    _server = std::make_unique<host::InstanceServer>();
    // Listening and serving are in place before the launch is completed, so a later launch finds
    // an instance that answers.
    QVERIFY(_server->listen());
    _delegate->serve(*_server);
    _delegate->applicationDidFinishLaunching(host::InstanceRequest::showMainWindow);
    QVERIFY(QTest::qWaitForWindowExposed(&_window()));
}

void TestHostProcess::cleanupTestCase()
{
    // The server goes first, because serve() tied it to the delegate and no request may arrive at
    // a delegate that is gone.
    _server.reset();
    _delegate.reset();
}

void TestHostProcess::commandLineAnswersWithoutAWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // Pieces that must each occur somewhere in the standard output. An empty list checks the exit
    // code alone.
    QTest::addColumn<QStringList>("output");

    QTest::newRow("version") << QStringList{"--version"} << 0 << QStringList{"Ketravo "};
    QTest::newRow("help") << QStringList{"--help"} << 0
                          << QStringList{"--show-main-window", "--check-for-updates", "--version"};
    // An option the program does not know and a link of a foreign scheme are both refused with
    // exit code 2.
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << QStringList{};
    QTest::newRow("not a ketravo link") << QStringList{"https://example.com"} << 2 << QStringList{};
}

void TestHostProcess::commandLineAnswersWithoutAWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, output);

    // No display: anything that tried to open a window would fail.
    QProcess process;
    // A copy for the child only; this process keeps its own display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    // Forced because an inherited platform such as offscreen would open windows even without a
    // display and hide the mistake.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KETRAVO_HOST_PATH), arguments);
    // A blocking wait is enough here, unlike in runKetravo(), since these command lines are
    // answered without the running instance.
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QString printed = QString::fromUtf8(process.readAllStandardOutput());
    for (const QString& text : output) {
        QVERIFY2(printed.contains(text), qPrintable(printed));
    }
}

void TestHostProcess::laterLaunchHandsItsRequestToTheRunningInstance_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("showsWindow");
    QTest::addColumn<QStringList>("notifications");

    QTest::newRow("plain launch") << QStringList{} << true << QStringList{};
    QTest::newRow("Show Main Window") << QStringList{"--show-main-window"} << true << QStringList{};
    QTest::newRow("Check for Updates…") << QStringList{"--check-for-updates"} << false
                                        << QStringList{"Ketravo could not check for updates"};
}

void TestHostProcess::laterLaunchHandsItsRequestToTheRunningInstance()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, showsWindow);
    QFETCH(QStringList, notifications);

    // Earlier rows share this list, so their messages must not count for this one.
    _notifications.clear();
    QQuickView& window = _window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setGeometry(QRect(60, 40, 900, 640));
    // The window manager applies a new geometry later, so the test waits for it before hiding.
    // Otherwise the comparison after the launch could see the old place.
    QTRY_COMPARE(window.geometry(), QRect(60, 40, 900, 640));
    window.hide();

    QCOMPARE(runKetravo(arguments).exitCode, 0);
    // The launcher may exit before the update check has failed, so the summary is awaited. With
    // nothing expected this passes at once, and the exact comparison at the end catches extra
    // messages that have arrived by then.
    QVERIFY(spinUntil([&] { return _notifications.size() >= notifications.size(); }));
    QCOMPARE(window.isVisible(), showsWindow);
    if (showsWindow) {
        // Visible is not enough: the window must also come to the front with the focus, at the
        // place it had before it was hidden.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(window.geometry(), QRect(60, 40, 900, 640));
    }
    QCOMPARE(_notifications, notifications);
}

void TestHostProcess::unknownInstanceRequestIsIgnored()
{
    // A second server under its own path, so the shared instance takes no part in this test.
    host::InstanceServer server(_runtimeDirectory.filePath(QStringLiteral("other-instance")));
    QVERIFY(server.listen());
    int requests = 0;
    connect(&server, &host::InstanceServer::requested, this, [&] { ++requests; });

    QLocalSocket socket;
    socket.connectToServer(_runtimeDirectory.filePath(QStringLiteral("other-instance")));
    QVERIFY(socket.waitForConnected());
    // Written to a raw socket because forwardToRunningInstance() takes an InstanceRequest and
    // cannot send an unknown word.
    socket.write("open-everything\n");
    // Ends on an answer or on a dropped connection. The next wait then insists on a complete line,
    // since an answer may arrive in pieces.
    QVERIFY(spinUntil([&] {
        return socket.bytesAvailable() > 0 || socket.state() != QLocalSocket::ConnectedState;
    }));
    QVERIFY(spinUntil([&] { return socket.canReadLine(); }));
    QCOMPARE(socket.readLine(), "ignored\n");
    // The answer is already here, so a request signalled while handling the line would have been
    // counted.
    QCOMPARE(requests, 0);
    // Nobody listens under a name without a server.
    QVERIFY(!host::forwardToRunningInstance(host::InstanceRequest::showMainWindow,
                                            _runtimeDirectory.filePath(QStringLiteral("nobody")),
                                            std::chrono::seconds(2)));
}

void TestHostProcess::controlZeroShowsTheMainWindow()
{
    QQuickView& window = _window();
    // Hidden first, so that only the shortcut can make it visible again.
    window.hide();

    // From the quick drawer, the one window left to type into.
    host::QuickDrawerController& drawer = _delegate->mainWindow().quickDrawer();
    drawer.toggle();
    QQuickView& panel = drawer.panel()->view();
    // Qt triggers shortcuts only in the active window, so the key press has to wait for the
    // panel's activation.
    QVERIFY(QTest::qWaitForWindowActive(&panel));
    QTest::keyClick(&panel, Qt::Key_0, Qt::ControlModifier);
    QTRY_VERIFY(window.isVisible());
}

void TestHostProcess::closingTheWindowWithoutATrayQuits()
{
    QQuickView& window = _window();
    _delegate->showMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Queued so that the close happens inside exec(). A quit issued before the loop runs would be
    // lost.
    QTimer::singleShot(0, &window, [&] { window.close(); });
    // Only there to end a failing run: the close must quit long before.
    QTimer failSafe;
    failSafe.setSingleShot(true);
    // Exit code 99 differs from the expected 0, so a window that does not quit fails the
    // comparison below instead of hanging the suite.
    connect(&failSafe, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    failSafe.start(std::chrono::seconds(20));
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!window.isVisible());
}

void TestHostProcess::windowPlaceIsKeptAcrossRuns()
{
    // Uses windows of its own in place of the delegate's. The inner block destroys the first
    // before the second is built, which makes them follow each other like two runs of the program.
    const QRect place(120, 90, 880, 600);
    {
        host::MainAppWindow first(*_app);
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first.view()));
        first.view().setGeometry(place);
        QTRY_COMPARE(first.view().geometry(), place);
        first.view().close();
        QVERIFY(!first.view().isVisible());
    }
    host::MainAppWindow second(*_app);
    // Checked before showing, which proves that the place was restored, and again afterwards,
    // which proves that showing the window did not move it.
    QCOMPARE(second.view().geometry(), place);
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second.view()));
    QCOMPARE(second.view().geometry(), place);
}

QTEST_MAIN(TestHostProcess)
#include "test_host_process.moc"
