#pragma once
// The app's end of the host's notification bridge ("kt.notifications", used both ways):
// asks for permission to notify, shows the meeting prompt, and turns every accepted prompt
// (the host's "notificationAction" {"action": "start"}) into one item on
// onStartRecordingRequested(). Every call from the host is answered with null.

#include "core/change_stream.h"
#include "ketravo/runtime/method_channel.h"

#include <QCoro/QCoroTask>

namespace ketravo {

// One accepted meeting prompt.
struct StartRecordingRequest
{
};

class NativeMeetingNotifications
{
public:
    // Installs the handler of "kt.notifications" on `messenger`, which outlives this object.
    explicit NativeMeetingNotifications(runtime::MessengerEnd& messenger);
    ~NativeMeetingNotifications();
    NativeMeetingNotifications(const NativeMeetingNotifications&) = delete;
    NativeMeetingNotifications& operator=(const NativeMeetingNotifications&) = delete;

    // Whether the user lets the app notify; a null answer counts as false. Channel failures
    // reach the caller.
    QCoro::Task<bool> requestAuthorization();
    // Sent without waiting; a failure is dropped.
    void showMeetingPrompt(const QString& appName);

    // A broadcast stream: one item per accepted prompt.
    ChangeStream<StartRecordingRequest>& onStartRecordingRequested() { return _startRequests; }

private:
    QVariant _handleCall(const runtime::MethodCall& call);

    runtime::MethodChannel _channel;
    ChangeStream<StartRecordingRequest> _startRequests{Replay::none};
};

} // namespace ketravo
