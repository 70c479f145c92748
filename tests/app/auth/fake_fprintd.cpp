// A stand-in for fprintd on a private bus, for the fingerprint unlock tests:
// one reader whose enrolled fingers, refusals and verify answers come from the
// command line, and a call log the test reads back.
//
//   fake_fprintd --address <bus address> [--no-device] [--enrolled a,b]
//                [--list-error <error name>] [--claim-error <error name>]
//                [--verify result:done,result:done,…]
//
// --verify scripts the VerifyStatus signals sent after VerifyStart, 20 ms
// apart; the entry "die" ends the process there (the service vanishes), and an
// empty script sends nothing. Prints "ready" once the service name is owned.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

// Used for the registered object, the answer of GetDefaultDevice() and the signals alike. The
// three have to agree, or a client that follows the returned path finds no object or misses the
// VerifyStatus signals.
const QString devicePath = QStringLiteral("/net/reactivated/Fprint/Device/0");
const QString deviceInterface = QStringLiteral("net.reactivated.Fprint.Device");

// Filled once by main() before anything is on the bus and only read after that. Both fakes keep a
// reference to it, so it has to outlive them.
struct Script
{
    bool hasDevice = true;
    QStringList enrolled;
    // For this and claimError an empty string means the call succeeds; any other text is sent as
    // the D-Bus error name.
    QString listError;
    QString claimError;
    QStringList verifySteps;
};

// Every method call the fake received, e.g. "Claim(alice)", in order.
QStringList callLog;

} // namespace

class FakeManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")

public:
    FakeManager(const Script& script, QObject* parent)
        : QObject(parent)
        , _script(script)
    {}

public slots:
    QDBusObjectPath GetDefaultDevice()
    {
        callLog.append(QStringLiteral("GetDefaultDevice()"));
        // After sendErrorReply() Qt D-Bus ignores the slot's return value, so the empty path below
        // never reaches the client.
        if (!_script.hasDevice) {
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoSuchDevice"),
                           QStringLiteral("No devices available"));
            return {};
        }
        return QDBusObjectPath(devicePath);
    }

private:
    const Script& _script;
};

class FakeDevice : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Device")

public:
    FakeDevice(QDBusConnection bus, const Script& script)
        : _bus(std::move(bus))
        , _script(script)
    {}

public slots:
    QStringList ListEnrolledFingers(const QString& username)
    {
        callLog.append(QStringLiteral("ListEnrolledFingers(%1)").arg(username));
        // The scripted error wins over the finger list: with --list-error and --enrolled both
        // given, the client sees the error.
        if (!_script.listError.isEmpty()) {
            sendErrorReply(_script.listError, QStringLiteral("scripted failure"));
            return {};
        }
        // No fingers is reported as an error, not as an empty list, so the client under test has
        // to handle the error name.
        if (_script.enrolled.isEmpty()) {
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints"),
                           QStringLiteral("Failed to discover prints"));
            return {};
        }
        return _script.enrolled;
    }

    void Claim(const QString& username)
    {
        callLog.append(QStringLiteral("Claim(%1)").arg(username));
        if (!_script.claimError.isEmpty()) {
            sendErrorReply(_script.claimError, QStringLiteral("scripted failure"));
        }
    }

    void Release() { callLog.append(QStringLiteral("Release()")); }

    // Returns at once and leaves the steps to timers, so the reply isn't held up by them. Two
    // steps play at about 20 ms and 40 ms. VerifyStop() just logs and leaves the timers running.
    void VerifyStart(const QString& finger)
    {
        callLog.append(QStringLiteral("VerifyStart(%1)").arg(finger));
        int delay = 20;
        for (const QString& step : _script.verifySteps) {
            // The step is captured by copy, because the loop variable is gone when the timer
            // fires.
            QTimer::singleShot(delay, this, [this, step] { _play(step); });
            delay += 20;
        }
    }

    void VerifyStop() { callLog.append(QStringLiteral("VerifyStop()")); }

    // Not part of fprintd: lets the test read what the client called.
    QStringList TestCalls() { return callLog; }

private:
    void _play(const QString& step)
    {
        if (step == u"die") {
            // _exit() skips destructors and stdio flushing, so buffered output is written first.
            // The bus connection drops without the name being released, as in a crash.
            std::fflush(nullptr);
            _exit(0);
        }
        // value() gives an empty string for a missing part, so "verify-match:true" is sent as
        // ("verify-match", true) and plain "verify-match" as ("verify-match", false).
        const QStringList parts = step.split(u':');
        QDBusMessage signal =
            QDBusMessage::createSignal(devicePath, deviceInterface, QStringLiteral("VerifyStatus"));
        signal << parts.value(0) << (parts.value(1) == u"true");
        _bus.send(signal);
    }

    QDBusConnection _bus;
    const Script& _script;
};

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption address(QStringLiteral("address"), QString(), QStringLiteral("a"));
    const QCommandLineOption noDevice(QStringLiteral("no-device"));
    const QCommandLineOption enrolled(QStringLiteral("enrolled"), QString(), QStringLiteral("f"));
    const QCommandLineOption listError(QStringLiteral("list-error"), QString(),
                                       QStringLiteral("e"));
    const QCommandLineOption claimError(QStringLiteral("claim-error"), QString(),
                                        QStringLiteral("e"));
    const QCommandLineOption verify(QStringLiteral("verify"), QString(), QStringLiteral("s"));
    parser.addOptions({address, noDevice, enrolled, listError, claimError, verify});
    parser.process(application);

    Script script;
    script.hasDevice = !parser.isSet(noDevice);
    // Without the option the value is an empty string, which would split into one empty entry;
    // skipping empty parts makes it an empty list. "a,b" gives two fingers.
    script.enrolled = parser.value(enrolled).split(u',', Qt::SkipEmptyParts);
    script.listError = parser.value(listError);
    script.claimError = parser.value(claimError);
    script.verifySteps = parser.value(verify).split(u',', Qt::SkipEmptyParts);

    QDBusConnection bus =
        QDBusConnection::connectToBus(parser.value(address), QStringLiteral("fake-fprintd"));
    FakeDevice device(bus, script);
    // The device is the parent but is declared first, so the manager is destroyed before it and
    // the device never deletes an object on the stack.
    FakeManager manager(script, &device);
    const auto exported = QDBusConnection::ExportAllSlots;
    // The || chain runs in order and the service name comes last, so a client that sees the name
    // finds both objects in place.
    if (!bus.registerObject(QStringLiteral("/net/reactivated/Fprint/Manager"), &manager,
                            exported) ||
        !bus.registerObject(devicePath, &device, exported) ||
        !bus.registerService(QStringLiteral("net.reactivated.Fprint"))) {
        std::fprintf(stderr, "fake_fprintd: cannot serve on the bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush the test would wait for "ready" in vain.
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "fake_fprintd.moc"
