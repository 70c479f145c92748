// Fingerprint unlock against a scripted fprintd on a private bus: when a reader
// counts as available, which verify answers unlock, that the reader is always
// released, and that a dead or silent daemon never leaves the lock screen waiting.

#include "await_task.h"
#include "log_capture.h"
#include "platform/linux/fprint_biometric_authenticator.h"
#include "spin_until.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace ketravo;
using namespace ketravo::test;
using namespace std::chrono_literals;

namespace {

// A bus daemon of our own, so the tests never reach the machine's fprintd.
class PrivateBus
{
public:
    // Blocks until the bus has printed its address or has exited. A bus that fails to start leaves
    // the address empty, which initTestCase() checks for the shared bus.
    explicit PrivateBus(QString connectionName)
        : _connectionName(std::move(connectionName))
    {
        // With --nofork the bus stays the direct child of this QProcess, so kill() reaches it.
        // --print-address=1 sends the address to standard output, where readLine() picks it up.
        _daemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        // The second condition ends the wait when the program is missing or quits early, as no
        // line would ever come then.
        spinUntil(
            [this] { return _daemon.canReadLine() || _daemon.state() == QProcess::NotRunning; });
        _address = QString::fromUtf8(_daemon.readLine()).trimmed();
    }

    ~PrivateBus()
    {
        // Qt keeps named connections in a registry of its own, so the name has to be dropped
        // explicitly. This is done while the bus is still up.
        QDBusConnection::disconnectFromBus(_connectionName);
        stop();
    }

    // May run twice: busGoingAwayMidVerifyGivesNoUnlock() stops its bus early and the destructor
    // stops it again. On a process that has ended, both calls do nothing.
    void stop()
    {
        _daemon.kill();
        _daemon.waitForFinished();
    }

    const QString& address() const { return _address; }
    // Qt returns the connection already open under this name, so repeated calls share one
    // connection. A second PrivateBus therefore needs a name of its own.
    QDBusConnection connection() const
    {
        return QDBusConnection::connectToBus(_address, _connectionName);
    }

private:
    QString _connectionName;
    QProcess _daemon;
    QString _address;
};

// The scripted daemon, running until the fixture ends (or its script ends it).
class FakeFprintd
{
public:
    FakeFprintd(const QString& address, const QStringList& arguments)
    {
        // The script's error output goes straight to the test's own, while standard output stays
        // readable here for the ready line.
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral(KETRAVO_FAKE_FPRINTD_PATH),
                       QStringList{QStringLiteral("--address"), address} + arguments);
        spinUntil(
            [this] { return _process.canReadLine() || _process.state() == QProcess::NotRunning; });
        // Stays false if the script exits first or prints anything other than "ready", so tests
        // check isReady() before using the daemon.
        _ready = _process.readLine().trimmed() == "ready";
    }

    // Waits after the kill so that the process is gone before the fixture's memory is.
    ~FakeFprintd()
    {
        _process.kill();
        _process.waitForFinished();
    }

    // Records how the start went and does not change later. A daemon that has died since is still
    // ready here, and only isRunning() tells.
    bool isReady() const { return _ready; }
    bool isRunning() const { return _process.state() == QProcess::Running; }

    // What the client called, in order, e.g. {"GetDefaultDevice()", "Claim(alice)", …}.
    QStringList calls(const QDBusConnection& bus) const
    {
        // TestCalls goes over the same bus as the real requests, so the list comes from the
        // daemon's side and not from what the authenticator believes it sent.
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("net.reactivated.Fprint"),
            QStringLiteral("/net/reactivated/Fprint/Device/0"),
            QStringLiteral("net.reactivated.Fprint.Device"), QStringLiteral("TestCalls"));
        const QDBusMessage reply = bus.call(call);
        return reply.arguments().value(0).toStringList();
    }

private:
    QProcess _process;
    bool _ready = false;
};

// The short verify limit lets the row without a verdict end after 400 ms. Tests in which something
// else must end the verify first raise verifyLimit themselves.
FprintBiometricAuthenticator::Options quickOptions()
{
    FprintBiometricAuthenticator::Options options;
    options.verifyLimit = 400ms;
    options.callLimit = 2s;
    return options;
}

} // namespace

// All tests but one share a single private bus, and each row starts its own scripted daemon on it.
// The outcome is checked from three sides: the task's result, the captured log, and the list of
// calls the daemon received.
class TestFprintBiometricAuthenticator : public QObject
{
    Q_OBJECT

private slots:
    // When initTestCase() fails, Qt Test skips the remaining test functions, so a missing
    // dbus-daemon gives one clear message instead of a failure in every row.
    void initTestCase() { QVERIFY2(!_bus.address().isEmpty(), "dbus-daemon did not start"); }

    void availability_data()
    {
        QTest::addColumn<bool>("daemonRunning");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<bool>("available");
        QTest::addColumn<BiometricKind>("kind");
        QTest::addColumn<QString>("loggedFailure");
        QTest::newRow("no fingerprint service")
            << false << QStringList() << false << BiometricKind::none << QString();
        QTest::newRow("no reader")
            << true << QStringList{"--no-device"} << false << BiometricKind::none << QString();
        QTest::newRow("nothing enrolled")
            << true << QStringList() << false << BiometricKind::none << QString();
        QTest::newRow("finger enrolled")
            << true << QStringList{"--enrolled", "right-index-finger,left-thumb"} << true
            << BiometricKind::fingerprint << QString();
        // A refused check does not tell whether a finger is enrolled, so the kind is generic
        // rather than none, though unlocking is still unavailable. This is the only row that
        // expects a log line; a missing service, reader or finger is an ordinary state and stays
        // quiet.
        QTest::newRow("daemon refuses the check")
            << true
            << QStringList{"--enrolled", "right-index-finger", "--list-error",
                           "net.reactivated.Fprint.Error.PermissionDenied"}
            << false << BiometricKind::generic
            << QStringLiteral("[Biometric] availability check failed: "
                              "net.reactivated.Fprint.Error.PermissionDenied");
    }

    void availability()
    {
        QFETCH(bool, daemonRunning);
        QFETCH(QStringList, script);
        QFETCH(bool, available);
        QFETCH(BiometricKind, kind);
        QFETCH(QString, loggedFailure);
        // Stays null in the row without a service, so nothing on the bus answers for fprintd.
        std::unique_ptr<FakeFprintd> daemon;
        if (daemonRunning) {
            daemon = std::make_unique<FakeFprintd>(_bus.address(), script);
            QVERIFY(daemon->isReady());
        }
        FprintBiometricAuthenticator authenticator(_bus.connection(), quickOptions());
        // Covers both isAvailable() and kind(), so the quiet rows fail if either of them logs.
        const LogCapture log;
        QCOMPARE(awaitTask(authenticator.isAvailable()), available);
        QVERIFY(awaitTask(authenticator.kind()) == kind);
        if (loggedFailure.isEmpty()) {
            QVERIFY2(!log.contains(QStringLiteral("[Biometric]")),
                     qPrintable(log.lines().join('\n')));
        } else {
            QVERIFY2(log.contains(loggedFailure), qPrintable(log.lines().join('\n')));
        }
    }

    void authenticate_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<bool>("matched");
        QTest::addColumn<QString>("loggedFailure");
        QTest::addColumn<QStringList>("verifyCalls");

        // The calls expected after GetDefaultDevice and Claim. Every row that gets past the claim
        // expects all three, including the failed and timed-out ones, because a reader left
        // claimed would be blocked for others.
        const QStringList fullSession{"VerifyStart(any)", "VerifyStop()", "Release()"};
        QTest::newRow("match") << QStringList{"--verify", "verify-match:true"} << true << QString()
                               << fullSession;
        // A status marked false does not end the attempt: the two retries are passed over and the
        // match that follows decides.
        QTest::newRow("retries, then a match")
            << QStringList{"--verify",
                           "verify-retry-scan:false,verify-swipe-too-short:false,verify-match:true"}
            << true << QString() << fullSession;
        // A finger that does not match is a normal answer and not a failure, so nothing is
        // expected in the log.
        QTest::newRow("no match") << QStringList{"--verify", "verify-no-match:true"} << false
                                  << QString() << fullSession;
        QTest::newRow("reader disconnected")
            << QStringList{"--verify", "verify-disconnected:true"} << false
            << QStringLiteral("[Biometric] authenticate failed: verify-disconnected")
            << fullSession;
        // The only status sent is not final, so the 400 ms limit from quickOptions() ends the
        // attempt. The verify must still be stopped and the reader released.
        QTest::newRow("no verdict before the limit")
            << QStringList{"--verify", "verify-retry-scan:false"} << false
            << QStringLiteral("[Biometric] authenticate failed: timeout") << fullSession;
        // The claim itself fails, so there is no verify to stop and no reader to release, and the
        // expected list is empty.
        QTest::newRow("reader claimed elsewhere")
            << QStringList{"--claim-error", "net.reactivated.Fprint.Error.AlreadyInUse"} << false
            << QStringLiteral(
                   "[Biometric] authenticate failed: net.reactivated.Fprint.Error.AlreadyInUse")
            << QStringList();
    }

    void authenticate()
    {
        QFETCH(QStringList, script);
        QFETCH(bool, matched);
        QFETCH(QString, loggedFailure);
        QFETCH(QStringList, verifyCalls);
        // A finger is enrolled in every row, so the rows differ only in how the claim or the
        // verify goes.
        FakeFprintd daemon(_bus.address(),
                           QStringList{"--enrolled", "right-index-finger"} + script);
        QVERIFY(daemon.isReady());
        FprintBiometricAuthenticator authenticator(_bus.connection(), quickOptions());
        const LogCapture log;
        QCOMPARE(awaitTask(authenticator.authenticate(QStringLiteral("Unlock Ketravo"))), matched);
        if (loggedFailure.isEmpty()) {
            QVERIFY2(!log.contains(QStringLiteral("failed")), qPrintable(log.lines().join('\n')));
        } else {
            QVERIFY2(log.contains(loggedFailure), qPrintable(log.lines().join('\n')));
        }

        // Asked once the task has finished and over the same connection, so VerifyStop and Release
        // must have been sent by then to appear in the list.
        const QStringList calls = daemon.calls(_bus.connection());
        QCOMPARE(calls.value(0), QStringLiteral("GetDefaultDevice()"));
        // The user name depends on who runs the tests, so only its presence is checked:
        // "Claim(alice)" passes and "Claim()" does not.
        QVERIFY2(calls.value(1).startsWith(QStringLiteral("Claim(")) && calls.value(1) != "Claim()",
                 qPrintable(calls.join(' ')));
        // For a match the daemon lists GetDefaultDevice(), Claim(alice), VerifyStart(any),
        // VerifyStop(), Release(), and mid(2) leaves the last three. After a refused claim there
        // are just two entries, so mid(2) is empty.
        QCOMPARE(calls.mid(2), verifyCalls);
    }

    void daemonDyingMidVerifyGivesNoUnlock()
    {
        FakeFprintd daemon(_bus.address(), {"--enrolled", "right-index-finger", "--verify",
                                            "verify-retry-scan:false,die"});
        QVERIFY(daemon.isReady());
        FprintBiometricAuthenticator::Options options = quickOptions();
        // Longer than the 10 s given to awaitTask(), so the verify limit cannot be what ends this
        // attempt. Only noticing that the service has gone can.
        options.verifyLimit = 20s;
        FprintBiometricAuthenticator authenticator(_bus.connection(), options);
        const LogCapture log;
        QCOMPARE(awaitTask(authenticator.authenticate(QStringLiteral("Unlock Ketravo")), 10s),
                 false);
        QVERIFY2(log.contains(QStringLiteral("[Biometric] authenticate failed: service-gone")),
                 qPrintable(log.lines().join('\n')));
        // Confirms that the script really ended the daemon. QProcess learns of the exit through
        // the event loop, hence the spin instead of a single check.
        QVERIFY(spinUntil([&] { return !daemon.isRunning(); }));
    }

    void busGoingAwayMidVerifyGivesNoUnlock()
    {
        // A bus of its own, since stopping the shared one would break the tests that follow. It is
        // declared before the daemon, so it is destroyed after it.
        PrivateBus bus(QStringLiteral("fprint-test-bus-lost"));
        FakeFprintd daemon(bus.address(), {"--enrolled", "right-index-finger", "--verify",
                                           "verify-retry-scan:false"});
        QVERIFY(daemon.isReady());
        FprintBiometricAuthenticator::Options options = quickOptions();
        options.verifyLimit = 1s;
        FprintBiometricAuthenticator authenticator(bus.connection(), options);
        const LogCapture log;
        // Fires from the event loop while awaitTask() waits, well inside the 1 s verify limit, so
        // the bus goes away during the attempt.
        QTimer::singleShot(200ms, [&bus] { bus.stop(); });
        QCOMPARE(awaitTask(authenticator.authenticate(QStringLiteral("Unlock Ketravo")), 10s),
                 false);
        // Only the prefix is checked, so any reason for the failure is accepted.
        QVERIFY2(log.contains(QStringLiteral("[Biometric] authenticate failed: ")),
                 qPrintable(log.lines().join('\n')));
    }

    void withoutReaderNothingIsClaimed_data()
    {
        QTest::addColumn<bool>("daemonRunning");
        QTest::newRow("no fingerprint service") << false;
        QTest::newRow("no reader") << true;
    }

    void withoutReaderNothingIsClaimed()
    {
        QFETCH(bool, daemonRunning);
        std::unique_ptr<FakeFprintd> daemon;
        if (daemonRunning) {
            daemon = std::make_unique<FakeFprintd>(_bus.address(), QStringList{"--no-device"});
            QVERIFY(daemon->isReady());
        }
        FprintBiometricAuthenticator authenticator(_bus.connection(), quickOptions());
        const LogCapture log;
        QCOMPARE(awaitTask(authenticator.authenticate(QStringLiteral("Unlock Ketravo"))), false);
        // The two rows fail for different reasons, so the reason is left open, but unlike in
        // availability() a failure must be logged: here an unlock was actually asked for.
        QVERIFY(log.contains(QStringLiteral("[Biometric] authenticate failed: ")));
        if (daemon) {
            // Comparing the whole list shows that the attempt ended after the lookup, with no
            // Claim, VerifyStart or Release. Without a service there is no daemon to ask.
            QCOMPARE(daemon->calls(_bus.connection()), QStringList{"GetDefaultDevice()"});
        }
    }

private:
    // Created with the test object and so already started when initTestCase() runs. It outlives
    // the daemons, which are local to the tests.
    PrivateBus _bus{QStringLiteral("fprint-test-bus")};
};

QTEST_GUILESS_MAIN(TestFprintBiometricAuthenticator)
#include "test_fprint_biometric_authenticator.moc"
