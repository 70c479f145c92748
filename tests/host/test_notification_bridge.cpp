// The meeting prompt against a stand-in notification server on the private
// session bus (python3-dbusmock's notification template): what the prompt shows,
// which of the user's answers reach the app as "notificationAction", and the
// authorization answer with and without a server.

#include "await_task.h"
#include "log_capture.h"
#include "notification_bridge.h"
#include "spin_until.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <ketravo/runtime/method_channel.h>

using namespace ketravo;
using test::spinUntil;

namespace {

// The same string is the bus name and the interface name, as emitSignal() shows.
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

bool serverRuns()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(serviceName);
}

// The stand-in server, recording the calls it receives.
class NotificationServer
{
public:
    // The server takes its name on the bus some time after this returns, so each case waits for
    // serverRuns() before it uses the server.
    NotificationServer()
    {
        _process.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                        QStringLiteral("--template"), QStringLiteral("notification_daemon"),
                        QStringLiteral("-l"), _directory.filePath(QStringLiteral("calls.log"))});
    }
    // Waits until the name has left the bus as well, because init() of the next case insists that
    // no server runs.
    ~NotificationServer()
    {
        _process.terminate();
        _process.waitForFinished();
        spinUntil([] { return !serverRuns(); });
    }

    // Reads the whole file afresh each time, and gives an empty string while it does not exist
    // yet, so it can be polled.
    QString calls() const
    {
        QFile file(_directory.filePath(QStringLiteral("calls.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // What the server sends when the user acts on notification `id`.
    static void emitSignal(const QString& name, const QString& signature,
                           const QVariantList& arguments)
    {
        // The signal has to come from the server itself, so the mock is asked to emit it through
        // its own control interface.
        QDBusMessage call = QDBusMessage::createMethodCall(
            serviceName, objectPath, QStringLiteral("org.freedesktop.DBus.Mock"),
            QStringLiteral("EmitSignal"));
        QVariantList wrapped;
        for (const QVariant& argument : arguments) {
            // Each argument travels as a D-Bus variant, and `signature` tells the mock the real
            // types: "us" stands for an unsigned id and a string. The ids must therefore be
            // unsigned, as in 7u.
            wrapped.append(QVariant::fromValue(QDBusVariant(argument)));
        }
        call << QStringLiteral("org.freedesktop.Notifications") << name << signature << wrapped;
        // Blocks until the mock has replied. The bridge handles the signal on its own time, so
        // callers still have to wait for its effect.
        QDBusConnection::sessionBus().call(call);
    }

private:
    // Declared before the process so that it is destroyed after it: the log's directory outlives
    // the server that writes there.
    QTemporaryDir _directory;
    QProcess _process;
};

} // namespace

// The bridge sits on the host end of a messenger while the test plays the app on the other end.
// Calls go in through _call(), and whatever the bridge sends back is gathered in _actions. A case
// that needs a server creates one locally, so it is gone before the next case.
class TestNotificationBridge : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void requestAuthorization();
    void promptTexts_data();
    void promptTexts();
    void answers_data();
    void answers();

private:
    QVariant _call(const QString& method, const QVariant& arguments = {});

    std::unique_ptr<runtime::BinaryMessenger> _messenger;
    std::unique_ptr<host::NotificationBridge> _bridge;
    QVariantList _actions; // what the app received
};

void TestNotificationBridge::init()
{
    // A server left over would spoil the first half of requestAuthorization() and the notification
    // ids that answers() counts on.
    QVERIFY(!serverRuns());
    _actions.clear();
    _messenger = std::make_unique<runtime::BinaryMessenger>();
    _bridge = std::make_unique<host::NotificationBridge>();
    _bridge->install(_messenger->hostEnd());
    // The channel object is a temporary, but the handler stays registered with the messenger,
    // since answers() receives its calls through it. It records every call, whatever the method,
    // so an unexpected one shows up in the count.
    runtime::MethodChannel(_messenger->appEnd(), QStringLiteral("kt.notifications"))
        .setMethodCallHandler([this](runtime::MethodCall call) -> QCoro::Task<QVariant> {
            _actions.append(QVariantMap{{"method", call.method}, {"arguments", call.arguments}});
            co_return QVariant();
        });
}

void TestNotificationBridge::cleanup()
{
    // The bridge goes before the messenger it is installed on.
    _bridge.reset();
    _messenger.reset();
}

// Waits for the bridge's reply, so callers can compare the result directly. Without arguments a
// null QVariant is sent.
QVariant TestNotificationBridge::_call(const QString& method, const QVariant& arguments)
{
    return test::awaitTask(
        runtime::MethodChannel(_messenger->appEnd(), QStringLiteral("kt.notifications"))
            .invokeMethod(method, arguments));
}

// One bridge is asked twice, first without and then with a server. The answer must change from
// false to true, so an earlier failure may not be remembered.
void TestNotificationBridge::requestAuthorization()
{
    test::LogCapture log;
    QCOMPARE(_call(QStringLiteral("requestAuthorization")), QVariant(false));
    QVERIFY(log.contains("requestAuthorization error: ", QtCriticalMsg));
    NotificationServer server;
    QVERIFY(spinUntil(serverRuns));
    QCOMPARE(_call(QStringLiteral("requestAuthorization")), QVariant(true));
    QVERIFY(log.contains("requestAuthorization granted=1"));
}

void TestNotificationBridge::promptTexts_data()
{
    QTest::addColumn<QVariant>("arguments");
    QTest::addColumn<QString>("body");

    QTest::newRow("named app") << QVariant(QVariantMap{{"appName", "Zoom"}})
                               << "Zoom looks like it's in a call. Start recording?";
    QTest::newRow("null arguments")
        << QVariant() << "A meeting app looks like it's in a call. Start recording?";
    // QVariant would turn 3 into the text "3", so the bridge has to check the type and fall back
    // to the general wording.
    QTest::newRow("number as the name")
        << QVariant(QVariantMap{{"appName", 3}})
        << "A meeting app looks like it's in a call. Start recording?";
}

void TestNotificationBridge::promptTexts()
{
    QFETCH(QVariant, arguments);
    QFETCH(QString, body);
    NotificationServer server;
    QVERIFY(spinUntil(serverRuns));
    QCOMPARE(_call(QStringLiteral("showMeetingPrompt"), arguments), QVariant());
    // The call can be answered before the server has written its log, hence the wait.
    QVERIFY(spinUntil([&] { return server.calls().contains("Notify"); }));
    // The 0 asks for a new notification instead of replacing one. The actions are a flat list of
    // key and label pairs, and "default" is the key that servers report for a click on the
    // notification itself.
    const QString expected =
        QStringLiteral(
            "Notify \"Ketravo\" 0 \"ketravo\" \"Meeting detected\" \"%1\" "
            "[\"START_RECORDING\", \"Start Recording\", \"default\", \"Start Recording\"]")
            .arg(body);
    // Looks for the line only up to the actions, so whatever follows them in the call is left
    // unchecked.
    QVERIFY2(server.calls().contains(expected), qPrintable(server.calls()));
}

// `logged` is the line showing that the bridge has handled the signal, and `sent` the number of
// calls the app must receive for it.
void TestNotificationBridge::answers_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<int>("sent");

    QTest::newRow("Start Recording") << "ActionInvoked"
                                     << "START_RECORDING"
                                     << "actionIdentifier=START_RECORDING" << 1;
    QTest::newRow("click on the body") << "ActionInvoked"
                                       << "default"
                                       << "actionIdentifier=default" << 1;
    QTest::newRow("another action") << "ActionInvoked"
                                    << "snooze"
                                    << "actionIdentifier=snooze" << 0;
    // Closing carries a reason instead of an action key, so `action` stays empty. Reason 2 means
    // that the user dismissed the notification.
    QTest::newRow("dismissed") << "NotificationClosed"
                               << ""
                               << "prompt 1 closed (reason 2)" << 0;
}

void TestNotificationBridge::answers()
{
    QFETCH(QString, signal);
    QFETCH(QString, action);
    QFETCH(QString, logged);
    QFETCH(int, sent);
    // A fresh server numbers its notifications from 1, which is why the signals below and the
    // "prompt 1 closed" row can use a fixed id.
    NotificationServer server;
    QVERIFY(spinUntil(serverRuns));
    test::LogCapture log;
    _call(QStringLiteral("showMeetingPrompt"), QVariantMap{{"appName", "Zoom"}});
    // The bridge learns the id of its prompt from the server's reply. An answer sent before that
    // could not be matched to the prompt.
    QVERIFY(spinUntil([&] { return log.contains("add(request) succeeded"); }));

    // An answer about somebody else's notification is none of ours.
    NotificationServer::emitSignal(QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                                   {7u, QStringLiteral("START_RECORDING")});
    if (signal == QLatin1String("ActionInvoked")) {
        NotificationServer::emitSignal(signal, QStringLiteral("us"), {1u, action});
    } else {
        NotificationServer::emitSignal(signal, QStringLiteral("uu"), {1u, 2u});
    }
    QVERIFY(spinUntil([&] { return log.contains(logged); }));
    // Whatever the bridge sent has reached the app once a later round trip through
    // the messenger has come back.
    QCOMPARE(_call(QStringLiteral("requestAuthorization")), QVariant(true));
    QCOMPARE(_actions.size(), sent);
    for (const QVariant& received : std::as_const(_actions)) {
        QCOMPARE(received.toMap().value("method").toString(), QStringLiteral("notificationAction"));
        // The button and the click on the body both arrive as "start"; the app never sees the
        // notification's own keys.
        QCOMPARE(received.toMap().value("arguments"), QVariant(QVariantMap{{"action", "start"}}));
    }
}

QTEST_GUILESS_MAIN(TestNotificationBridge)
#include "test_notification_bridge.moc"
