/*
 * Turns marked recordings into notes at start, and deletes uploaded ones. recover() walks the
 * marked paths one by one: an empty file is discarded, one that a note holds is unmarked, and the
 * rest are repaired, stored as notes and then unmarked. The upload wrapper compares the note
 * before and after the inner handler to decide whether the local file may go.
 */
#include "recording/recording_recovery.h"

#include "recording/recording_log.h"
#include "sync/job_payload.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace ketravo {

RecordingRecovery::RecordingRecovery(const RecordingFiles& files, NotesRepository& notes,
                                     AppDatabase& database, Repair repair)
    : _files(files)
    , _notes(notes)
    , _db(database)
    , _repair(std::move(repair))
{}

QCoro::Task<int> RecordingRecovery::recover()
{
    int recovered = 0;
    for (const QString& path : _files.unsavedRecordings()) {
        // The size is also 0 when the file does not exist, so a mark without a recording is
        // cleared here.
        if (QFileInfo(path).size() == 0) {
            qCDebug(recordingRecoveryLog).noquote()
                << QStringLiteral("[RecordingRecovery] nothing was captured in ") + path;
            _files.discard(path);
            continue;
        }
        // Catches a run that ended after the note was stored but before the mark was removed.
        if (co_await _heldByNote(path)) {
            _files.markSaved(path);
            continue;
        }
        std::chrono::milliseconds duration{0};
        try {
            duration = co_await _repair(path);
        } catch (const std::exception& error) {
            qCWarning(recordingRecoveryLog).noquote()
                << QStringLiteral("[RecordingRecovery] cannot read %1: %2")
                       .arg(path, QString::fromUtf8(error.what()));
            continue;
        }
        NewVoiceNote details;
        details.title = QStringLiteral("Recovered recording");
        // A failure here leaves recover() with the mark still in place; the paths after this one
        // then wait for another run as well.
        co_await _notes.createVoiceNote(path, QString(), duration, details);
        _files.markSaved(path);
        ++recovered;
        qCDebug(recordingRecoveryLog).noquote()
            << QStringLiteral("[RecordingRecovery] recovered %1 (%2 ms)")
                   .arg(path)
                   .arg(duration.count());
    }
    co_return recovered;
}

QCoro::Task<bool> RecordingRecovery::_heldByNote(QString path)
{
    const std::vector<Note> holders =
        co_await _db.select(Query<NotesTable>().where(NotesTable::localAudioPath == path));
    co_return !holders.empty();
}

namespace {

QCoro::Task<void> uploadAndRemoveRecording(JobRunner::Handler upload, NotesRepository& notes,
                                           const RecordingFiles& files, SyncJob job)
{
    const QString noteId = readJobPayload<NoteJobPayload>(job).noteId;
    std::optional<QString> recording;
    // The path has to be read before the upload, because a successful upload clears it from the
    // note.
    if (const std::optional<Note> before = co_await notes.noteById(noteId)) {
        recording = before->localAudioPath;
    }
    QCoro::Task<void> uploading = upload(std::move(job));
    co_await std::move(uploading);
    if (!recording || recording->isEmpty() || !files.contains(*recording)) {
        co_return;
    }
    const std::optional<Note> after = co_await notes.noteById(noteId);
    // If the note has gone or still names a file, the recording stays.
    if (after && (!after->localAudioPath || after->localAudioPath->isEmpty())) {
        QFile::remove(*recording);
    }
}

} // namespace

void removeRecordingsOnceUploaded(JobRunner::Handlers& handlers, NotesRepository& notes,
                                  const RecordingFiles& files)
{
    // The upload handler must already be registered, since the wrapper keeps a copy of it and
    // takes its place.
    handlers[JobType::uploadAudio] = [upload = handlers.at(JobType::uploadAudio), &notes,
                                      &files](SyncJob job) {
        return uploadAndRemoveRecording(upload, notes, files, std::move(job));
    };
}

} // namespace ketravo
