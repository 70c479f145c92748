#pragma once
// What the app shell does with meetings for as long as it lives: every detected meeting
// is remembered by its display name and offered as a system notification, and every
// accepted prompt starts a recording. With system audio enabled and capturable, the
// meeting flow records microphone and system audio into a note titled "Meeting: <name>"
// ("Meeting" when no meeting was detected in this run, e.g. a prompt left over from an
// earlier one); otherwise microphoneNoteRequested() asks the shell to bring the main
// window to the front and open the new-note sheet for an ordinary voice note.
// A prompt accepted while a meeting records changes nothing, not even its title.

#include "ketravo/runtime/event_channel.h"
#include "meeting/meeting_detected_event.h"
#include "meeting/meeting_settings.h"
#include "meeting/native_meeting_detector.h"
#include "meeting/native_meeting_notifications.h"
#include "recording/note_draft_controller.h"
#include "recording/voice_note_recording_flow.h"

#include <QObject>
#include <optional>

namespace ketravo {

class MeetingAssistant : public QObject
{
    Q_OBJECT

public:
    // All five outlive the assistant.
    MeetingAssistant(NativeMeetingDetector& detector, NativeMeetingNotifications& notifications,
                     const MeetingSettings& settings, NoteDraftController& meetingDraft,
                     VoiceNoteRecordingFlow& meetingFlow, QObject* parent = nullptr);

    // Attaches to the detected meetings and the accepted prompts until the assistant is
    // destroyed; a second call changes nothing.
    void listen();

    void handleMeetingDetected(const MeetingDetectedEvent& event);
    void handleStartRecordingRequest();

    // The display name of the last meeting detected in this run.
    const std::optional<QString>& lastMeetingName() const { return _lastMeetingName; }

signals:
    void microphoneNoteRequested();

private:
    NativeMeetingDetector& _detector;
    NativeMeetingNotifications& _notifications;
    const MeetingSettings& _settings;
    NoteDraftController& _meetingDraft;
    VoiceNoteRecordingFlow& _meetingFlow;
    std::optional<QString> _lastMeetingName;
    std::optional<runtime::EventSubscription> _meetings;
};

} // namespace ketravo
