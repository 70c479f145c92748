#pragma once
// The app's end of the host's meeting watcher ("kt.meetingwatcher" and its event channel
// "kt.meetingwatcher/events"). start() and stop() switch the watching on and off (repeated
// calls are harmless), supportsSystemAudioCapture() asks whether meetings can record what
// the computer plays, and setSelfRecording() tells the watcher that the app itself is
// using the microphone, so that it raises no prompt for it. events() attaches the one
// listener of detected meetings; the host sends events only while it is attached.

#include "ketravo/runtime/event_channel.h"
#include "ketravo/runtime/method_channel.h"
#include "meeting/meeting_detected_event.h"

#include <QCoro/QCoroTask>
#include <functional>

namespace ketravo {

class NativeMeetingDetector
{
public:
    // The messenger outlives the detector.
    explicit NativeMeetingDetector(runtime::MessengerEnd& messenger);

    QCoro::Task<void> start();
    QCoro::Task<void> stop();
    // The host's answer; a null answer counts as false. Channel failures reach the caller.
    QCoro::Task<bool> supportsSystemAudioCapture();
    // Sent without waiting; a failure is dropped. The recording controllers call it at
    // every start and end of a recording.
    void setSelfRecording(bool active);

    // Each event map becomes a MeetingDetectedEvent. Destroying the subscription (or
    // cancelling it) detaches the listener from the host.
    [[nodiscard]] runtime::EventSubscription
    events(std::function<void(const MeetingDetectedEvent&)> onEvent);

private:
    QCoro::Task<void> _call(QString method, QVariant arguments = {});

    runtime::MethodChannel _channel;
    runtime::EventChannel _events;
};

} // namespace ketravo
