/*
 * Talks to the desktop's notification server in both directions: calls go out asynchronously, and
 * the server's signals come back to two slots. A set of notification ids joins the two: an id
 * enters when the server answers a prompt's request and leaves when the server reports that prompt
 * closed. Signals about ids outside the set are ignored, since they may concern other programs'
 * notifications. A start action travels on through the messenger that install() keeps, so before
 * install() it is logged but sent nowhere.
 */
#include "notification_bridge.h"

#include "host_logging.h"
#include "send_without_reply.h"

#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <ketravo/runtime/channel_errors.h>
#include <ketravo/runtime/method_channel.h>

namespace ketravo::host {

namespace {

const QString channelName = QStringLiteral("kt.notifications");
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString startAction = QStringLiteral("START_RECORDING");

QDBusMessage notificationsCall(const QString& method)
{
    return QDBusMessage::createMethodCall(service, path, interface, method);
}

} // namespace

NotificationBridge::NotificationBridge(QObject* parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Connected in the constructor, ahead of the first prompt. The slot signatures must match the
    // signals' argument types, or Qt does not deliver them.
    bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                SLOT(_actionInvoked(uint, QString)));
    bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                SLOT(_closed(uint, uint)));
}

void NotificationBridge::install(runtime::MessengerEnd& messenger)
{
    // Kept as a plain pointer for clicks that come much later, so the messenger has to outlive its
    // use here.
    _messenger = &messenger;
    runtime::MethodChannel(messenger, channelName)
        .setMethodCallHandler([this](runtime::MethodCall call) -> QCoro::Task<QVariant> {
            if (call.method == QLatin1String("requestAuthorization")) {
                co_return co_await requestAuthorization();
            }
            if (call.method == QLatin1String("showMeetingPrompt")) {
                const QVariant name = call.arguments.toMap().value(QStringLiteral("appName"));
                // A string is used as it is, even an empty one; the fallback covers a missing name
                // or another type.
                showMeetingPrompt(name.typeId() == QMetaType::QString
                                      ? name.toString()
                                      : QStringLiteral("A meeting app"));
                co_return QVariant();
            }
            throw runtime::NotImplementedError(channelName, call.method);
        });
}

QCoro::Task<bool> NotificationBridge::requestAuthorization()
{
    const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(
        notificationsCall(QStringLiteral("GetServerInformation")));
    // A failed call arrives as a message of another type carrying the error text, not as an
    // exception. From here on just locals are read, not the bridge.
    const bool granted = reply.type() == QDBusMessage::ReplyMessage;
    if (!granted) {
        qCCritical(notificationsLog).noquote()
            << "requestAuthorization error: " + reply.errorMessage();
    }
    qCInfo(notificationsLog, "requestAuthorization granted=%d", granted);
    co_return granted;
}

void NotificationBridge::showMeetingPrompt(const QString& appName)
{
    QDBusMessage message = notificationsCall(QStringLiteral("Notify"));
    // The urgency hint has to travel as a single byte, hence uchar; a plain int would go out as a
    // 32-bit value. 1 is normal urgency.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("ketravo")},
                            {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    // The order and types of these arguments are fixed by the Notify call. 0u replaces no earlier
    // notification, so a second prompt appears beside the first. The actions alternate key and
    // label, and -1 leaves the expiry time to the server.
    message << QStringLiteral("Ketravo") << 0u << QStringLiteral("ketravo")
            << QStringLiteral("Meeting detected")
            << appName + QStringLiteral(" looks like it's in a call. Start recording?")
            << QStringList{startAction, QStringLiteral("Start Recording"),
                           QStringLiteral("default"), QStringLiteral("Start Recording")}
            << hints << -1;
    qCInfo(notificationsLog).noquote()
        << "showMeetingPrompt: adding request for appName=" + appName;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message));
    QPointer<NotificationBridge> self(this);
    // The watcher is its own context object, so the answer is logged and the watcher freed even if
    // the bridge is gone by then; `self` guards the one step that needs the bridge.
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
            [self](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<uint> reply = *call;
                if (reply.isError()) {
                    qCCritical(notificationsLog).noquote()
                        << "add(request) failed: " + reply.error().message();
                } else {
                    qCInfo(notificationsLog) << "add(request) succeeded";
                    if (self) {
                        // The server picks the id, so it is known from this answer on, after
                        // showMeetingPrompt() has returned.
                        self->_prompts.insert(reply.value());
                    }
                }
                // Deferred, because the watcher is still emitting the signal that runs this
                // handler.
                call->deleteLater();
            });
}

void NotificationBridge::_actionInvoked(uint id, const QString& action)
{
    // The id stays in the set after an action; _closed() takes it out.
    if (!_prompts.contains(id)) {
        return;
    }
    qCInfo(notificationsLog).noquote() << "didReceive response actionIdentifier=" + action;
    if ((action == startAction || action == QLatin1String("default")) && _messenger) {
        sendWithoutReply(*_messenger, channelName, QStringLiteral("notificationAction"),
                         QVariantMap{{QStringLiteral("action"), QStringLiteral("start")}});
    }
}

void NotificationBridge::_closed(uint id, uint reason)
{
    // remove() tells whether the id was ours, so other notifications closing leave no log line.
    if (_prompts.remove(id)) {
        qCInfo(notificationsLog, "prompt %u closed (reason %u)", id, reason);
    }
}

} // namespace ketravo::host
