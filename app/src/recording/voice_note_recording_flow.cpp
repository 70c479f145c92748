/*
 * Runs one recording from start to stored note. startAndCreateNote() waits for the recording, then
 * _saveNote() fetches a draft transcript, creates the note, removes the unsaved mark, clears the
 * draft and starts a detached sync. Since the flow may be destroyed during any wait, its members
 * are used afterwards only once the lifetime watch has confirmed that it still exists.
 */
#include "recording/voice_note_recording_flow.h"

#include "core/detached_task.h"
#include "recording/recording_log.h"
#include "recording/time_limit.h"

#include <QDebug>
#include <exception>

namespace ketravo {

VoiceNoteRecordingFlow::VoiceNoteRecordingFlow(RecordingController& recording,
                                               NoteDraftController& draft, NotesRepository& notes,
                                               TranscriptionPolicy& policy, DrainNow drainNow,
                                               RecordingTimers& timers)
    : _recording(recording)
    , _draft(draft)
    , _notes(notes)
    , _policy(policy)
    , _drainNow(std::move(drainNow))
    , _timers(timers)
{}

QCoro::Task<void> VoiceNoteRecordingFlow::startAndCreateNote(NotePlacement placement)
{
    if (_busy) {
        co_return;
    }
    // Set before the first wait, so a second call made meanwhile returns at once.
    _busy = true;
    const Lifetime::Watch alive = _lifetime.watch();
    std::optional<RecordingResult> recorded;
    try {
        recorded = co_await _recording.startAndAwait();
    } catch (...) {
        // Only a living flow has a flag to reset; the failure is passed on either way.
        if (alive) {
            _busy = false;
        }
        throw;
    }
    alive.check();
    if (recorded) {
        try {
            co_await _saveNote(*recorded, std::move(placement));
        } catch (const std::exception& error) {
            // Save failures end here as a message for the user. The error thrown when the flow has
            // gone also lands here and is dropped silently.
            if (alive) {
                _recording.setFlowError(QStringLiteral("Could not save note: ") +
                                        QString::fromUtf8(error.what()));
            }
        }
    }
    if (alive) {
        _busy = false;
    }
}

QCoro::Task<void> VoiceNoteRecordingFlow::_saveNote(RecordingResult recording,
                                                    NotePlacement placement)
{
    const Lifetime::Watch alive = _lifetime.watch();
    // Title and body are read before the wait for the transcript, so the note gets the text as it
    // stood when the recording ended.
    const QString title = _draft.title().trimmed();
    const QString body = _draft.body();
    const TranscriptionResult transcript = co_await _draftTranscript(recording.path);
    alive.check();

    NewVoiceNote details;
    details.transcript = transcript.text;
    details.language = transcript.language;
    details.notebookName = std::move(placement.notebookName);
    details.notebookUid = std::move(placement.notebookUid);
    // A title of blanks only is empty after trimming and is left unset.
    if (!title.isEmpty()) {
        details.title = title;
    }
    co_await _notes.createVoiceNote(recording.path, body, recording.duration, std::move(details));
    alive.check();
    // Only after the note is stored: if creating it throws, the mark stays and recovery can find
    // the recording at the next start.
    _recording.files().markSaved(recording.path);
    _draft.clear();
    startDetached(_drainInBackground(), QStringLiteral("VoiceNoteRecordingFlow"),
                  QStringLiteral("background sync"));
}

QCoro::Task<TranscriptionResult> VoiceNoteRecordingFlow::_draftTranscript(QString path)
{
    try {
        const std::optional<TranscriptionResult> draft = co_await withinLimit(
            _policy.local().transcribe(std::move(path)), _timers.pause(draftTranscriptLimit));
        // No value means the limit came first, and the note is then saved with an empty
        // transcript, just as after a failure.
        co_return draft.value_or(TranscriptionResult{});
    } catch (const std::exception& error) {
        qCDebug(voiceNoteRecordingFlowLog).noquote()
            << QStringLiteral("[VoiceNoteRecordingFlow] draft transcription failed: ") +
                   QString::fromUtf8(error.what());
        co_return TranscriptionResult{};
    }
}

QCoro::Task<void> VoiceNoteRecordingFlow::_drainInBackground()
{
    // Nobody awaits this task, so a failed sync is logged here; the note is already stored.
    try {
        co_await _drainNow();
    } catch (const std::exception& error) {
        qCDebug(voiceNoteRecordingFlowLog).noquote()
            << QStringLiteral("[VoiceNoteRecordingFlow] background sync failed: ") +
                   QString::fromUtf8(error.what());
    }
}

} // namespace ketravo
