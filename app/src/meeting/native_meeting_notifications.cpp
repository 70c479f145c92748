/*
 * Uses one channel both ways: outgoing calls ask for permission and show the prompt, while the
 * installed handler turns the host's accepted prompts into stream items.
 */
#include "meeting/native_meeting_notifications.h"

#include "meeting/unobserved_call.h"

#include <QVariantMap>

namespace ketravo {

NativeMeetingNotifications::NativeMeetingNotifications(runtime::MessengerEnd& messenger)
    : _channel(messenger, QStringLiteral("kt.notifications"))
{
    // The handler captures this object, which is why the destructor has to remove it.
    _channel.setMethodCallHandler(
        [this](runtime::MethodCall call) -> QCoro::Task<QVariant> { co_return _handleCall(call); });
}

NativeMeetingNotifications::~NativeMeetingNotifications()
{
    // Replaces the handler with an empty one, so that a later call from the host can't reach the
    // destroyed object.
    _channel.setMethodCallHandler({});
}

QCoro::Task<bool> NativeMeetingNotifications::requestAuthorization()
{
    const runtime::MethodChannel channel = _channel;
    const QVariant reply = co_await channel.invokeMethod(QStringLiteral("requestAuthorization"));
    co_return !reply.isNull() && reply.toBool();
}

void NativeMeetingNotifications::showMeetingPrompt(const QString& appName)
{
    // The lambda captures nothing on purpose: parameters are kept in the coroutine's frame, while
    // captures would vanish with the lambda object when this method returns.
    auto send = [](runtime::MethodChannel channel, QVariantMap arguments) -> QCoro::Task<void> {
        co_await channel.invokeMethod(QStringLiteral("showMeetingPrompt"), std::move(arguments));
    };
    sendUnobserved(send(_channel, {{QStringLiteral("appName"), appName}}));
}

QVariant NativeMeetingNotifications::_handleCall(const runtime::MethodCall& call)
{
    // Both the method and the action must match; a missing "action" gives an invalid variant,
    // which differs from "start", so nothing is published.
    if (call.method == QLatin1String("notificationAction") &&
        call.arguments.toMap().value(QStringLiteral("action")) == QStringLiteral("start")) {
        _startRequests.publish({});
    }
    return {};
}

} // namespace ketravo
