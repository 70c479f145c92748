/*
 * Sends requests over a method channel and receives detected meetings over a separate event
 * channel. start(), stop() and setSelfRecording() share _call(), which discards the reply;
 * supportsSystemAudioCapture() invokes the channel itself because it needs the answer.
 */
#include "meeting/native_meeting_detector.h"

#include "meeting/unobserved_call.h"

#include <QVariantMap>

namespace ketravo {

NativeMeetingDetector::NativeMeetingDetector(runtime::MessengerEnd& messenger)
    : _channel(messenger, QStringLiteral("kt.meetingwatcher"))
    , _events(messenger, QStringLiteral("kt.meetingwatcher/events"))
{}

QCoro::Task<void> NativeMeetingDetector::start()
{
    return _call(QStringLiteral("start"));
}

QCoro::Task<void> NativeMeetingDetector::stop()
{
    return _call(QStringLiteral("stop"));
}

QCoro::Task<bool> NativeMeetingDetector::supportsSystemAudioCapture()
{
    // Copied into the coroutine's frame for the same reason as in _call(): the reply may arrive
    // after the detector is gone.
    const runtime::MethodChannel channel = _channel;
    const QVariant reply =
        co_await channel.invokeMethod(QStringLiteral("supportsSystemAudioCapture"));
    co_return !reply.isNull() && reply.toBool();
}

void NativeMeetingDetector::setSelfRecording(bool active)
{
    // The state travels as a map, for example {"active": true} when a recording begins.
    sendUnobserved(
        _call(QStringLiteral("setSelfRecording"), QVariantMap{{QStringLiteral("active"), active}}));
}

runtime::EventSubscription
NativeMeetingDetector::events(std::function<void(const MeetingDetectedEvent&)> onEvent)
{
    // The listener owns the callback. An event without a usable "app" is still delivered, with an
    // empty identifier.
    return _events.listen(QVariant(), [onEvent = std::move(onEvent)](const QVariant& event) {
        onEvent(MeetingDetectedEvent::fromChannel(event));
    });
}

QCoro::Task<void> NativeMeetingDetector::_call(QString method, QVariant arguments)
{
    // A copy: the call may outlive the detector.
    const runtime::MethodChannel channel = _channel;
    co_await channel.invokeMethod(std::move(method), std::move(arguments));
}

} // namespace ketravo
