/*
 * Installs handlers that refuse method calls and accept event listeners without sending them
 * anything. Each install function registers on the messenger it is given and keeps no state of its
 * own. Refusals are thrown as exceptions inside coroutine handlers, either as "not implemented"
 * or, for the recorder channel, as the error codes of its calls.
 */
#include "meeting_placeholders.h"

#include <ketravo/runtime/channel_errors.h>
#include <ketravo/runtime/event_channel.h>
#include <ketravo/runtime/method_channel.h>

namespace ketravo::host {

namespace {

void answerNothingImplemented(runtime::MessengerEnd& messenger, const QString& channel)
{
    // The name is captured by value because the handler runs after this function has returned,
    // when the caller's string may be gone.
    runtime::MethodChannel(messenger, channel)
        .setMethodCallHandler([channel](runtime::MethodCall call) -> QCoro::Task<QVariant> {
            throw runtime::NotImplementedError(channel, call.method);
            // Never reached, but the keyword makes the lambda a coroutine. The exception is
            // therefore kept in the task and reaches whoever awaits it, instead of escaping from
            // the call itself.
            co_return QVariant();
        });
}

void acceptListenersSilently(runtime::MessengerEnd& messenger, const QString& channel)
{
    runtime::EventChannel(messenger, channel)
        .setStreamHandler({[](const QVariant&, runtime::EventSink) {
                               // An empty optional means that listening succeeded. The empty
                               // second handler leaves nothing to do on cancel, since the sink was
                               // not kept.
                               return std::optional<runtime::PlatformError>();
                           },
                           {}});
}

QCoro::Task<QVariant> answerRecorderCall(runtime::MethodCall call)
{
    const QString channel = QStringLiteral("kt.meetingrecorder");
    if (call.method == QLatin1String("start")) {
        const QVariant path = call.arguments.toMap().value(QStringLiteral("path"));
        // toMap() gives an empty map for arguments of another type, so the lookup above cannot
        // fail and both types are judged here. An empty string still counts as a path and goes on
        // to "start_failed".
        if (call.arguments.typeId() != QMetaType::QVariantMap ||
            path.typeId() != QMetaType::QString) {
            throw runtime::PlatformError(QStringLiteral("bad_args"),
                                         QStringLiteral("Missing 'path'."));
        }
        throw runtime::PlatformError(
            QStringLiteral("start_failed"),
            QStringLiteral("Meeting recording is not available on this system."));
    }
    if (call.method == QLatin1String("stop")) {
        // No "start" here ever succeeds, so there is never a recording to stop, whatever the
        // arguments are.
        throw runtime::PlatformError(QStringLiteral("stop_failed"), QStringLiteral("notRecording"));
    }
    throw runtime::NotImplementedError(channel, call.method);
    co_return QVariant();
}

} // namespace

void installMeetingWatcherPlaceholder(runtime::MessengerEnd& messenger)
{
    answerNothingImplemented(messenger, QStringLiteral("kt.meetingwatcher"));
    acceptListenersSilently(messenger, QStringLiteral("kt.meetingwatcher/events"));
}

void installNotificationBridgePlaceholder(runtime::MessengerEnd& messenger)
{
    answerNothingImplemented(messenger, QStringLiteral("kt.notifications"));
}

void installMeetingRecorderPlaceholder(runtime::MessengerEnd& messenger)
{
    runtime::MethodChannel(messenger, QStringLiteral("kt.meetingrecorder"))
        .setMethodCallHandler(answerRecorderCall);
    // The amplitude levels use a channel name of their own, so they need a stream handler beside
    // the method handler.
    acceptListenersSilently(messenger, QStringLiteral("kt.meetingrecorder/amplitude"));
}

} // namespace ketravo::host
