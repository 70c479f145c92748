// Desktop notifications over org.freedesktop.Notifications on the private
// session bus: a stand-in notification server (python3-dbusmock) records what
// arrives; without any server the failure is logged and nothing else happens.

#include "desktop_notifier.h"
#include "log_capture.h"
#include "spin_until.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace ketravo;
using test::spinUntil;

namespace {

// Owning this bus name is what makes a process the notification server, so the name serves both as
// precondition and as readiness signal in the tests below.
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");

// Asks the bus for the current owner on every call, so it can be polled while a server is still
// starting.
bool serverRuns()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(serviceName);
}

} // namespace

class TestDesktopNotifier : public QObject
{
    Q_OBJECT

private slots:
    void withoutServerTheFailureIsLogged();
    void notificationReachesTheServer();
};

void TestDesktopNotifier::withoutServerTheFailureIsLogged()
{
    // Qt Test runs the slots in declaration order, so this one comes before the test that starts a
    // server.
    QVERIFY(!serverRuns());
    test::LogCapture log;
    // The notifier is a temporary and gone after this statement, so the failure has to be logged
    // without it.
    host::FreedesktopNotifier().notify(QStringLiteral("Ketravo is up to date"),
                                       QStringLiteral("You have the newest version."));
    QVERIFY(spinUntil(
        [&] { return log.contains(QStringLiteral("[Updater] notification not shown")); }));
}

void TestDesktopNotifier::notificationReachesTheServer()
{
    QTemporaryDir directory;
    // The directory is declared before the process and therefore removed after it.
    const QString callLog = directory.filePath(QStringLiteral("calls.log"));
    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                  QStringLiteral("notification_daemon"), QStringLiteral("-l"), callLog});
    QVERIFY(server.waitForStarted());
    // A started process does not own the bus name yet; notifying earlier would reach nobody.
    QVERIFY(spinUntil(serverRuns));

    host::FreedesktopNotifier().notify(QStringLiteral("A new version of Ketravo is available"),
                                       QStringLiteral("Version 0.5.0 is available."));
    // In the order of the Notify call: application name, replaced id (0 for none), icon, summary,
    // body, actions, hints and timeout, where -1 leaves the expiry to the server.
    const QString expected =
        QStringLiteral("Notify \"Ketravo\" 0 \"ketravo\" \"A new version of Ketravo is available\" "
                       "\"Version 0.5.0 is available.\" [] {} -1");
    QString calls;
    // Waits for any Notify line rather than the expected one, so wrong arguments fail in the
    // comparison below with the log printed, not as a bare timeout. A log that does not exist yet
    // reads as empty.
    QVERIFY(spinUntil([&] {
        QFile file(callLog);
        calls = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        return calls.contains(QStringLiteral("Notify"));
    }));
    QVERIFY2(calls.contains(expected), qPrintable(calls));

    server.terminate();
    QVERIFY(server.waitForFinished());
}

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "test_desktop_notifier.moc"
