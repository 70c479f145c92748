#pragma once
// The host's end of "kt.meetingwatcher" and "kt.meetingwatcher/events": notices
// the moment the default microphone starts being used while a known meeting
// application runs, and sends {"type": "meetingDetected", "app": <identifier>}.
//
// - Only a rising edge counts (unused → used); a microphone already in use when
//   watching starts, when an application launches, or when the default device
//   changes to one in use, fires nothing.
// - While the app records itself ("setSelfRecording" true) nothing fires.
// - With no listener attached the edge is dropped with an error-level line.
// - Running applications come from a scan every 2 s while watching; "start" and
//   "stop" are idempotent.
// - "supportsSystemAudioCapture" is true when the default sink has a monitor.
// Every decision is logged under `ketravo.watcher`.

#include "meeting_app_scanner.h"
#include "microphone_activity.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <ketravo/runtime/binary_messenger.h>
#include <ketravo/runtime/event_channel.h>
#include <memory>
#include <optional>
#include <set>

namespace ketravo::host {

class MeetingWatcher : public QObject
{
    Q_OBJECT

public:
    MeetingWatcher(std::unique_ptr<MicrophoneActivity> microphone, MeetingAppScanner scanner,
                   QObject* parent = nullptr);
    ~MeetingWatcher() override;

    void install(runtime::MessengerEnd& messenger);

    void start();
    void stop();
    void setSelfRecording(bool active);

private:
    void _microphoneChanged(const MicrophoneState& state);
    void _rescan();

    std::unique_ptr<MicrophoneActivity> _microphone;
    MeetingAppScanner _scanner;
    QTimer _scanTimer;

    std::optional<runtime::EventSink> _eventSink;
    bool _observing = false;
    std::set<QString> _runningMeetingApps;
    std::optional<QString> _currentInputDevice; // set once the first state has arrived
    bool _lastMicRunningSomewhere = false;
    bool _selfRecording = false;
};

/// Whether the default sink has a monitor source; blocks for a round trip to the server.
bool systemAudioCaptureSupported();

} // namespace ketravo::host
