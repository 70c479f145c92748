#pragma once
// Picks up, at start, the recordings that a crash, a kill or a failed save left marked unsaved
// (see RecordingFiles): each one still holding audio becomes a voice note titled "Recovered
// recording" with its real duration, queued for upload like any other. A recording that a
// note already holds only loses its mark, so nothing is recovered twice; one whose audio
// cannot be read keeps its mark and is tried again at the next start. Runs in one engine
// only, before any recording starts there.

#include "data/app_database.h"
#include "notes/notes_repository.h"
#include "recording/recording_files.h"
#include "sync/job_runner.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>

namespace ketravo {

class RecordingRecovery
{
public:
    // Makes a cut-off recording whole again and answers its duration; throws when it holds
    // no readable audio.
    using Repair = std::function<QCoro::Task<std::chrono::milliseconds>(QString path)>;

    // All three outlive the recovery.
    RecordingRecovery(const RecordingFiles& files, NotesRepository& notes, AppDatabase& database,
                      Repair repair);

    // The number of notes created.
    QCoro::Task<int> recover();

private:
    QCoro::Task<bool> _heldByNote(QString path);

    const RecordingFiles& _files;
    NotesRepository& _notes;
    AppDatabase& _db;
    Repair _repair;
};

// Makes the upload job of a voice note also remove its recording once the upload has taken
// it (the note no longer points at the file): wraps the upload handler already in `handlers`
// (see notes/note_job_handlers.h). Files outside the recordings directory are left alone.
// `notes` and `files` outlive the handlers.
void removeRecordingsOnceUploaded(JobRunner::Handlers& handlers, NotesRepository& notes,
                                  const RecordingFiles& files);

} // namespace ketravo
