#pragma once
// Turns one recording into one saved voice note: records through the RecordingController
// until the user stops, asks the on-device transcriber for a quick draft (waiting at most 8
// seconds; a late or failing transcriber gives an empty draft), saves the note with the
// typed title and body through the notes repository, clears the draft and starts a sync
// without waiting for it. A cancelled or failed recording saves nothing and keeps the draft;
// a failed save keeps the draft too and is shown through the controller's error. While one
// run is busy a second start is ignored.

#include "core/lifetime.h"
#include "notes/notes_repository.h"
#include "recording/note_draft_controller.h"
#include "recording/recording_controller.h"
#include "recording/recording_timers.h"
#include "transcription/transcription_policy.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <optional>

namespace ketravo {

// Where a new voice note goes.
struct NotePlacement
{
    std::optional<QString> notebookName;
    std::optional<QString> notebookUid;
};

class VoiceNoteRecordingFlow
{
public:
    static constexpr std::chrono::seconds draftTranscriptLimit{8};

    using DrainNow = std::function<QCoro::Task<void>()>;

    // Everything but the drain outlives the flow.
    VoiceNoteRecordingFlow(RecordingController& recording, NoteDraftController& draft,
                           NotesRepository& notes, TranscriptionPolicy& policy, DrainNow drainNow,
                           RecordingTimers& timers);

    bool busy() const { return _busy; }

    // Completes when the whole run has finished: the note saved, or the recording cancelled
    // or failed.
    QCoro::Task<void> startAndCreateNote(NotePlacement placement = {});

private:
    QCoro::Task<TranscriptionResult> _draftTranscript(QString path);
    QCoro::Task<void> _saveNote(RecordingResult recording, NotePlacement placement);
    QCoro::Task<void> _drainInBackground();

    RecordingController& _recording;
    NoteDraftController& _draft;
    NotesRepository& _notes;
    TranscriptionPolicy& _policy;
    DrainNow _drainNow;
    RecordingTimers& _timers;
    bool _busy = false;
    Lifetime _lifetime{"VoiceNoteRecordingFlow"};
};

} // namespace ketravo
