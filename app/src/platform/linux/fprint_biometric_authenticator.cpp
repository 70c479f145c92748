/*
 * Asks the fingerprint daemon over D-Bus whether the user can unlock with a finger, and runs the
 * verification. Each question is a chain of awaited method calls, in which an error reply is
 * sorted into "nothing here" or a real fault. A verification claims the reader, creates a session
 * object that listens for the verdict, starts the scan, waits for the session to finish, then
 * stops the scan and releases the reader. That order matters: the session must listen before the
 * scan starts, and a claimed reader must be released on failure too. Callers get a plain result,
 * and the details of a fault go to the log.
 */
#include "platform/linux/fprint_biometric_authenticator.h"

#include "core/next_emission.h"
#include "platform/linux/platform_log.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QTimer>
#include <memory>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace ketravo {

namespace {

const QString fprintService = QStringLiteral("net.reactivated.Fprint");
const QString managerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString managerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString deviceInterface = QStringLiteral("net.reactivated.Fprint.Device");

// Answers that mean "no fingerprint unlock on this machine" rather than a fault.
bool meansAbsent(const QString& errorName)
{
    // The bus itself sends the first two when nobody provides the service; the last two come from
    // a running daemon. An error not listed here, such as a call that timed out, is treated as a
    // fault.
    return errorName == u"org.freedesktop.DBus.Error.ServiceUnknown" ||
           errorName == u"org.freedesktop.DBus.Error.NameHasNoOwner" ||
           errorName == u"org.freedesktop.DBus.Error.Disconnected" ||
           errorName == u"net.reactivated.Fprint.Error.NoSuchDevice" ||
           errorName == u"net.reactivated.Fprint.Error.NoEnrolledPrints";
}

QString currentUserName()
{
    // The strings of the entry point into this buffer, so the name is copied into a QString before
    // the function returns.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives the result 0 with `found` still null, hence both tests; the
    // environment variable is then the last resort.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return QString::fromLocal8Bit(found->pw_name);
    }
    return qEnvironmentVariable("USER");
}

// A failure of the daemon or the bus, as the log shows it: "<code> <message>".
struct PlatformError
{
    QString code;
    QString message;

    QString toString() const { return code + u' ' + message; }
};

QDBusMessage daemonCall(const QString& path, const QString& interface, const QString& method,
                        const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(fprintService, path, interface, method);
    message.setArguments(arguments);
    return message;
}

// One method call to the daemon, awaited; the reply or the error message.
QCoro::Task<QDBusMessage> callDaemon(QDBusConnection bus, QDBusMessage message,
                                     std::chrono::milliseconds limit)
{
    // A call that exceeds the limit comes back as an error message, so the wait ends in either
    // case and callers need only look at the reply.
    const QDBusPendingCall pending = bus.asyncCall(message, int(limit.count()));
    QDBusPendingCallWatcher watcher(pending);
    if (!watcher.isFinished()) {
        co_await nextEmission(&watcher, &QDBusPendingCallWatcher::finished);
    }
    const QDBusMessage reply = watcher.reply();
    co_return reply;
}

bool isError(const QDBusMessage& reply)
{
    // Testing for "not a reply" also catches an invalid, empty message, which is not of the error
    // type.
    return reply.type() != QDBusMessage::ReplyMessage;
}

PlatformError errorOf(const QDBusMessage& reply)
{
    return {reply.errorName(), reply.errorMessage()};
}

// The reader's object path, nothing when the daemon has none, or the fault.
struct DeviceLookup
{
    // Three outcomes: a path alone means a reader was found, an error alone means a fault, and
    // both empty means that there is no reader.
    std::optional<QString> devicePath;
    std::optional<PlatformError> error;
};

QCoro::Task<DeviceLookup> findDefaultDevice(QDBusConnection bus, std::chrono::milliseconds limit)
{
    // Without a system bus, as in many containers, the answer is "no reader" and not a fault, so
    // an availability check logs no warning.
    if (!bus.isConnected()) {
        co_return DeviceLookup{};
    }
    QDBusMessage call =
        daemonCall(managerPath, managerInterface, QStringLiteral("GetDefaultDevice"));
    // The task is held in a named variable for the whole await, as elsewhere in this code; GCC 12
    // destroys temporaries inside a co_await expression twice.
    auto replyTask = callDaemon(bus, std::move(call), limit);
    const QDBusMessage reply = co_await replyTask;
    if (isError(reply)) {
        if (meansAbsent(reply.errorName())) {
            co_return DeviceLookup{};
        }
        co_return DeviceLookup{std::nullopt, errorOf(reply)};
    }
    const QVariantList values = reply.arguments();
    // An answer of the wrong shape is reported here under its own code; otherwise an empty path
    // would go into the next call and fail there with a less clear error.
    if (values.isEmpty() || !values.first().canConvert<QDBusObjectPath>()) {
        co_return DeviceLookup{
            std::nullopt,
            PlatformError{QStringLiteral("invalid-reply"),
                          QStringLiteral("GetDefaultDevice answered without an object path")}};
    }
    co_return DeviceLookup{values.first().value<QDBusObjectPath>().path(), std::nullopt};
}

// Whether the current user has a finger enrolled on the default reader.
struct EnrolmentCheck
{
    bool enrolled = false;
    std::optional<PlatformError> error;
};

QCoro::Task<EnrolmentCheck> checkEnrolment(QDBusConnection bus, std::chrono::milliseconds limit)
{
    auto deviceTask = findDefaultDevice(bus, limit);
    const DeviceLookup device = co_await deviceTask;
    if (!device.devicePath) {
        // Passes the lookup's error on as it is: empty when there is simply no reader, set when
        // the lookup failed.
        co_return EnrolmentCheck{false, device.error};
    }
    QDBusMessage call = daemonCall(*device.devicePath, deviceInterface,
                                   QStringLiteral("ListEnrolledFingers"), {currentUserName()});
    auto replyTask = callDaemon(bus, std::move(call), limit);
    const QDBusMessage reply = co_await replyTask;
    if (isError(reply)) {
        // The daemon reports a user without prints as an error, which is an ordinary "not
        // enrolled" here.
        if (meansAbsent(reply.errorName())) {
            co_return EnrolmentCheck{};
        }
        co_return EnrolmentCheck{false, errorOf(reply)};
    }
    const QVariantList values = reply.arguments();
    // The reply holds a list of finger names; one name is enough, and an empty list counts as not
    // enrolled.
    const bool enrolled = !values.isEmpty() && !values.first().toStringList().isEmpty();
    co_return EnrolmentCheck{enrolled, std::nullopt};
}

} // namespace

// One verify session on a claimed reader: listens for the daemon's verdict, for
// the daemon going away and for the time limit, whichever comes first.
class FprintVerifySession : public QObject
{
    Q_OBJECT

public:
    // Create the session before sending VerifyStart, or an early verdict could be missed. The time
    // limit runs from here, so it includes the time the daemon takes to answer that call.
    FprintVerifySession(QDBusConnection bus, QString devicePath, std::chrono::milliseconds limit)
        : _bus(std::move(bus))
        , _devicePath(std::move(devicePath))
        , _watcher(fprintService, _bus, QDBusServiceWatcher::WatchForUnregistration)
    {
        // D-Bus signals are connected by the text of the slot's signature. Renaming the slot or
        // changing its parameters breaks this at run time without a compile error, and the
        // disconnect in the destructor needs the same text.
        _bus.connect(fprintService, _devicePath, deviceInterface, QStringLiteral("VerifyStatus"),
                     this, SLOT(_onVerifyStatus(QString, bool)));
        connect(&_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            // Set before finishing, because the code that waits for the session reads it
            // afterwards. It is also set when the session has already ended, so that the clean-up
            // knows there is no daemon left to call.
            _daemonGone = true;
            _finish(PlatformError{QStringLiteral("service-gone"),
                                  QStringLiteral("the fingerprint service stopped")});
        });
        _timer.setSingleShot(true);
        connect(&_timer, &QTimer::timeout, this, [this, limit] {
            _finish(PlatformError{QStringLiteral("timeout"),
                                  QStringLiteral("no verdict within %1 ms").arg(limit.count())});
        });
        _timer.start(limit);
    }

    ~FprintVerifySession() override
    {
        _bus.disconnect(fprintService, _devicePath, deviceInterface, QStringLiteral("VerifyStatus"),
                        this, SLOT(_onVerifyStatus(QString, bool)));
    }

    bool isFinished() const { return _finished; }
    bool matched() const { return _matched; }
    bool daemonGone() const { return _daemonGone; }
    const std::optional<PlatformError>& error() const { return _error; }

    // Ends the session as failed before the verdict, e.g. when VerifyStart is refused.
    void fail(PlatformError error) { _finish(std::move(error)); }

signals:
    void finished();

private slots:
    void _onVerifyStatus(const QString& result, bool done)
    {
        if (result == u"verify-match") {
            _matched = true;
            _finish(std::nullopt);
        } else if (result == u"verify-no-match") {
            // A finger that does not match is a proper verdict, so it ends the session without an
            // error and nothing is logged as a failure.
            _finish(std::nullopt);
        } else if (done || result == u"verify-disconnected" || result == u"verify-unknown-error") {
            // `done` ends the session for results not named here as well. The daemon's result
            // becomes the error code, so the log shows for example "verify-disconnected the
            // fingerprint reader failed".
            _finish(PlatformError{result, QStringLiteral("the fingerprint reader failed")});
        }
        // Anything else ("verify-retry-scan", "verify-swipe-too-short", …) asks
        // the user to try again within the same session.
    }

private:
    void _finish(std::optional<PlatformError> error)
    {
        // Verdict, timeout, loss of the daemon and a refused start can follow one another; the
        // first to get here sets the error, and `finished` is emitted once.
        if (_finished) {
            return;
        }
        _finished = true;
        _error = std::move(error);
        _timer.stop();
        // Emitted last, since a listener may read the error and the finished flag as soon as it
        // runs.
        emit finished();
    }

    // Must stay declared before `_watcher`, which is built from it; members are initialised in the
    // order of their declaration.
    QDBusConnection _bus;
    QString _devicePath;
    QDBusServiceWatcher _watcher;
    QTimer _timer;
    bool _finished = false;
    bool _matched = false;
    bool _daemonGone = false;
    std::optional<PlatformError> _error;
};

namespace {

void logAuthenticateFailure(const PlatformError& error)
{
    qCWarning(biometricLog).noquote()
        << QStringLiteral("[Biometric] authenticate failed: ") + error.toString();
}

// Claims the reader, verifies once and releases it. Runs on copies of the
// authenticator's settings, so the authenticator may go away meanwhile.
QCoro::Task<bool> verifyOnce(QDBusConnection bus, FprintBiometricAuthenticator::Options options,
                             QString reason)
{
    auto deviceTask = findDefaultDevice(bus, options.callLimit);
    const DeviceLookup device = co_await deviceTask;
    if (!device.devicePath) {
        // A missing reader carries no error of its own, so one is supplied to give the log line a
        // code and a message.
        logAuthenticateFailure(device.error.value_or(
            PlatformError{QStringLiteral("no-device"), QStringLiteral("no fingerprint reader")}));
        co_return false;
    }
    const QString path = *device.devicePath;
    QDBusMessage claimCall =
        daemonCall(path, deviceInterface, QStringLiteral("Claim"), {currentUserName()});
    auto claimTask = callDaemon(bus, std::move(claimCall), options.callLimit);
    const QDBusMessage claim = co_await claimTask;
    // A refused claim, for example while another program holds the reader, leaves nothing to
    // release, so returning at once is enough.
    if (isError(claim)) {
        logAuthenticateFailure(errorOf(claim));
        co_return false;
    }

    qCDebug(biometricLog).noquote()
        << QStringLiteral("[Biometric] waiting for a finger: ") + reason;
    auto session = std::make_unique<FprintVerifySession>(bus, path, options.verifyLimit);
    QDBusMessage startCall =
        daemonCall(path, deviceInterface, QStringLiteral("VerifyStart"), {QStringLiteral("any")});
    auto startTask = callDaemon(bus, std::move(startCall), options.callLimit);
    const QDBusMessage start = co_await startTask;
    if (isError(start)) {
        // A refused start goes through the same ending as any other failure: the wait below is
        // skipped, VerifyStop is left out, and the reader is still released.
        session->fail(errorOf(start));
    }
    // The session can end while the reply to VerifyStart is awaited. Its signal has then already
    // gone out, and waiting for it now would never return.
    if (!session->isFinished()) {
        co_await nextEmission(session.get(), &FprintVerifySession::finished);
    }

    // When the daemon has gone, its claim went with it, and there is nothing to stop or release.
    if (!session->daemonGone()) {
        // The reader stays claimed until released; leaving it would lock out
        // every other program, including the desktop's own lock screen.
        if (!isError(start)) {
            QDBusMessage stopCall = daemonCall(path, deviceInterface, QStringLiteral("VerifyStop"));
            auto stopTask = callDaemon(bus, std::move(stopCall), options.callLimit);
            // The answers to the stop and release calls are not evaluated: a failed stop must not
            // keep the release from being sent, and neither changes the verdict.
            const QDBusMessage stop = co_await stopTask;
            Q_UNUSED(stop);
        }
        QDBusMessage releaseCall = daemonCall(path, deviceInterface, QStringLiteral("Release"));
        auto releaseTask = callDaemon(bus, std::move(releaseCall), options.callLimit);
        const QDBusMessage release = co_await releaseTask;
        Q_UNUSED(release);
    }
    if (session->error()) {
        logAuthenticateFailure(*session->error());
    }
    co_return session->matched();
}

} // namespace

FprintBiometricAuthenticator::FprintBiometricAuthenticator()
    : FprintBiometricAuthenticator(QDBusConnection::systemBus(), Options{})
{}

FprintBiometricAuthenticator::FprintBiometricAuthenticator(QDBusConnection bus, Options options)
    : _bus(std::move(bus))
    , _options(options)
{}

QCoro::Task<bool> FprintBiometricAuthenticator::isAvailable()
{
    QDBusConnection bus = _bus;
    auto checkTask = checkEnrolment(std::move(bus), _options.callLimit);
    // No member is used after this await, and kind() and authenticate() keep to the same rule:
    // they go on with local values only.
    const EnrolmentCheck check = co_await checkTask;
    if (check.error) {
        qCWarning(biometricLog).noquote()
            << QStringLiteral("[Biometric] availability check failed: ") + check.error->toString();
        co_return false;
    }
    co_return check.enrolled;
}

QCoro::Task<BiometricKind> FprintBiometricAuthenticator::kind()
{
    QDBusConnection bus = _bus;
    auto checkTask = checkEnrolment(std::move(bus), _options.callLimit);
    const EnrolmentCheck check = co_await checkTask;
    if (check.error) {
        // After a fault it is unknown whether a finger is enrolled, so the kind is neither
        // `fingerprint` nor `none`. isAvailable() answers false in the same situation.
        co_return BiometricKind::generic;
    }
    co_return check.enrolled ? BiometricKind::fingerprint : BiometricKind::none;
}

QCoro::Task<bool> FprintBiometricAuthenticator::authenticate(QString reason)
{
    QDBusConnection bus = _bus;
    const Options options = _options;
    auto matchedTask = verifyOnce(std::move(bus), options, std::move(reason));
    const bool matched = co_await matchedTask;
    co_return matched;
}

} // namespace ketravo

#include "fprint_biometric_authenticator.moc"
