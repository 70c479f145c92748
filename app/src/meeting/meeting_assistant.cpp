/*
 * Connects detected meetings to notifications, and accepted notifications to either the meeting
 * flow or a request for a microphone note.
 */
#include "meeting/meeting_assistant.h"

#include "core/detached_task.h"

namespace ketravo {

MeetingAssistant::MeetingAssistant(NativeMeetingDetector& detector,
                                   NativeMeetingNotifications& notifications,
                                   const MeetingSettings& settings,
                                   NoteDraftController& meetingDraft,
                                   VoiceNoteRecordingFlow& meetingFlow, QObject* parent)
    : QObject(parent)
    , _detector(detector)
    , _notifications(notifications)
    , _settings(settings)
    , _meetingDraft(meetingDraft)
    , _meetingFlow(meetingFlow)
{}

void MeetingAssistant::listen()
{
    // The subscription doubles as the mark of being attached. Without this return, a second call
    // would subscribe to the prompts again and handle each one twice.
    if (_meetings) {
        return;
    }
    _meetings = _detector.events(
        [this](const MeetingDetectedEvent& event) { handleMeetingDetected(event); });
    _notifications.onStartRecordingRequested().subscribe(
        this, [this](const StartRecordingRequest&) { handleStartRecordingRequest(); });
}

void MeetingAssistant::handleMeetingDetected(const MeetingDetectedEvent& event)
{
    // Nothing clears the name afterwards, so a prompt accepted later takes the most recently
    // detected meeting.
    _lastMeetingName = event.appDisplayName();
    _notifications.showMeetingPrompt(*_lastMeetingName);
}

void MeetingAssistant::handleStartRecordingRequest()
{
    if (!_settings.systemAudioEnabled() || !_settings.systemAudioCaptureSupported()) {
        emit microphoneNoteRequested();
        return;
    }
    // A meeting already recording keeps its note's title; the flow would ignore the start.
    if (_meetingFlow.busy()) {
        return;
    }
    // The title is set only once the start is certain to be attempted, and before the flow begins.
    _meetingDraft.setTitle(_lastMeetingName ? QStringLiteral("Meeting: ") + *_lastMeetingName
                                            : QStringLiteral("Meeting"));
    // This handler is no coroutine and cannot await the flow, so the task runs on after it
    // returns.
    startDetached(_meetingFlow.startAndCreateNote(), QStringLiteral("MeetingAssistant"),
                  QStringLiteral("meeting recording"));
}

} // namespace ketravo
