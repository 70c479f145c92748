#pragma once
// The one place where notes and notebooks are read and written, local first:
// a write changes the `notes` or `notebooks` row at once, marks it pendingPush
// and records a sync job; the job handlers later push it through HttpNotesApi
// (create, then update when the note has content; audio uploads on their own
// job) and write the server's answer back (synced). Pulls, duplicate removal,
// deletion reconciling and the realtime events bring the server's changes in.
//
// Server copies own every column but `pinned`, `localAudioPath` (moved only by
// audio salvage), `errorMessage` and `deletedAt`; an empty server body never
// clears the local one. While a row holds a change the server has not seen
// (pendingPush, or changed while its push was under way), a server copy, from
// any source, takes only the server's own columns and leaves the user's (see
// note_server_write.h). A pull reads every page of the server's list; local
// rows the server no longer has are removed only when that list is known
// complete (a page bringing no new note ends the pull as incomplete), and never
// while they wait for a push or during their first 30 seconds. A pending local
// edit makes a pulled copy from the same second or earlier change nothing.
// After any server write exactly one row holds that server uid. A create
// carries the local id as its idempotency key, and the push keeps the server
// uid as soon as the create is answered, so a retried or repeated create never
// makes a second note where the server honours the key.
//
// The notebook operations are those of its Notebooks (notebooks.h).
//
// Coroutines that are still waiting when the repository is destroyed end with
// an error at their next step instead of touching it; detail refreshes started
// by a pull end quietly.

#include "core/change_stream.h"
#include "core/lifetime.h"
#include "data/app_database.h"
#include "data/row_list.h"
#include "notes/cloud_ai_preference_store.h"
#include "notes/note_server_write.h"
#include "notes/notebooks.h"
#include "notes/notes_api.h"
#include "notes/voice_note.h"
#include "sync/job_queue.h"
#include "sync/server_event_target.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ketravo {

// The optional details of NotesRepository::createTextNote.
struct NewTextNote
{
    std::optional<QString> notebookUid;
    std::optional<QString> notebookName;
};

// The optional details of NotesRepository::createVoiceNote.
struct NewVoiceNote
{
    // The on-device draft transcript.
    std::optional<QString> transcript;
    std::optional<QString> language;
    std::optional<QString> notebookName;
    std::optional<QString> notebookUid;
    std::optional<QString> title;
};

// The changes of NotesRepository::updateNote: absent members leave their columns, so the
// notebook cannot be cleared there. An empty title is stored as none.
struct NoteChanges
{
    std::optional<QString> title;
    std::optional<QString> content; // HTML
    std::optional<QStringList> actionItems;
    std::optional<QStringList> keyTopics;
    std::optional<QString> notebookUid;
    std::optional<QString> notebookName;
};

class NotesRepository : public ServerEventTarget
{
public:
    using Clock = std::function<QDateTime()>;

    // All four outlive the repository.
    NotesRepository(HttpNotesApi& api, SecureCloudAiPreferenceStore& cloudAiPreference,
                    AppDatabase& database, JobQueue& queue,
                    Clock now = &QDateTime::currentDateTime);

    NotesRepository(const NotesRepository&) = delete;
    NotesRepository& operator=(const NotesRepository&) = delete;

    // Local writes; each completes when the row is written and its jobs are recorded.

    // The body is plain text (stored as HTML); an empty title is stored as none.
    QCoro::Task<Note> createTextNote(QString body, QString title, NewTextNote details = {});
    // Records pushNote, then uploadAudio. The duration is kept with millisecond precision.
    QCoro::Task<Note> createVoiceNote(QString audioPath, QString body,
                                      std::chrono::milliseconds duration,
                                      NewVoiceNote details = {});
    QCoro::Task<void> updateNote(QString id, NoteChanges changes);
    // Local only: no timestamp, no state change, no job.
    QCoro::Task<void> setPinned(QString id, bool pinned);
    QCoro::Task<void> deleteNote(QString id);
    QCoro::Task<void> restoreNote(QString id);
    // Adds a recording to an existing note; transcript and language change only when given.
    QCoro::Task<void> attachAudioToNote(QString audioPath, std::optional<QString> transcript,
                                        std::chrono::milliseconds duration,
                                        std::optional<QString> language, QString noteId);
    QCoro::Task<Notebook> createNotebook(QString name);
    // A notebook already on the server is renamed there first; that failure reaches the
    // caller and the local name stays.
    QCoro::Task<void> renameNotebook(QString id, QString name);

    // Reads and streams.

    QCoro::Task<std::optional<Note>> noteById(QString id);
    // The first row holding the server uid (at most one is read).
    QCoro::Task<std::optional<Note>> noteByRemoteUid(QString uid);
    QCoro::Task<std::optional<Notebook>> notebookById(QString id);
    std::unique_ptr<ChangeStream<std::optional<Note>>> watchNote(QString id);
    // Not deleted; newest updatedAt first.
    std::unique_ptr<ChangeStream<RowList<Note>>> watchActiveNotes();
    std::unique_ptr<ChangeStream<qint64>> watchActiveNoteCount();
    // By name.
    std::unique_ptr<ChangeStream<std::vector<Notebook>>> watchNotebooks();

    // Job handlers; each fails by throwing, for the queue to retry. A job whose payload
    // lacks its id fails with MalformedJobPayload.
    QCoro::Task<void> handlePushJob(SyncJob job);
    QCoro::Task<void> handleUploadAudioJob(SyncJob job);
    QCoro::Task<void> handleProcessNoteJob(SyncJob job);
    QCoro::Task<void> handlePushNotebookJob(SyncJob job);
    QCoro::Task<void> handlePullJob(SyncJob job);
    QCoro::Task<void> handlePullNotebooksJob(SyncJob job);

    QCoro::Task<void> pushNote(QString id);
    QCoro::Task<void> uploadAudioFor(QString noteId);
    QCoro::Task<void> processNote(QString noteId);
    QCoro::Task<void> pushNotebook(QString notebookId);
    QCoro::Task<void> pullNotes();
    QCoro::Task<void> pullNotebooks();
    // Fetches the full server copy of one note; every failure is ignored.
    QCoro::Task<void> refreshNoteDetail(QString id);

    // Re-enqueueing, for the sync cycle.
    QCoro::Task<void> resyncPending();
    QCoro::Task<void> resyncPendingNotebooks();
    QCoro::Task<void> requestPull();
    QCoro::Task<void> requestPullNotebooks();

    // "note.created", "note.updated", "note.processed": a payload without `uid` is a bare
    // notification (the note is fetched; failures ignored), else the note itself.
    QCoro::Task<void> adoptServerEvent(QString uid, std::optional<Json> payload) override;
    // "note.deleted": removes the row unless it waits for a push or was deleted here (an
    // undo may still bring it back; a later pull removes it).
    QCoro::Task<void> removeServerDeleted(QString uid) override;

private:
    static VoiceNoteCreate _toCreate(const Note& row);
    static VoiceNoteUpdate _toUpdate(const Note& row);
    static bool _hasEditableContent(const Note& row);
    // A JSON array gives its elements as texts, other JSON an empty list; non-JSON throws.
    static QStringList _decodeList(const QString& json);

    // Writes the changes with pendingPush and updatedAt (now unless the changes hold it),
    // then records the push.
    QCoro::Task<void> _changeAndPush(QString id, NotesCompanion changes);
    // `pushed`: the row as the push that brought the copy read it (see writeServerNote).
    QCoro::Task<void> _writeServer(QString id, VoiceNote note, ServerWriteOptions options = {},
                                   std::optional<Note> pushed = std::nullopt);
    // A pulled page merged in one transaction; bodiless notes then fetch their detail.
    QCoro::Task<void> _mergeServerPage(QList<VoiceNote> notes);
    QCoro::Task<void> _dedupeByRemoteUid();
    QCoro::Task<void> _reconcileDeletions(QSet<QString> seen);
    QCoro::Task<bool> _hasPendingLocalCreate();
    // An event's server copy, written under the row that holds its uid, or under the uid
    // when none does and no local note waits for its first push. The check and the write
    // are one transaction, so a push finishing meanwhile cannot lose its row.
    QCoro::Task<void> _adoptServerCopy(QString uid, VoiceNote note);
    // Records the upload of a recording that audio salvage moved onto the row.
    QCoro::Task<void> _recordSalvage(QString id, QString path);

    HttpNotesApi& _api;
    SecureCloudAiPreferenceStore& _cloudAiPreference;
    AppDatabase& _db;
    JobQueue& _queue;
    Clock _now;
    Notebooks _notebooks;
    // Local ids whose detail a merge already fetched.
    QSet<QString> _detailFetched;
    Lifetime _lifetime{"NotesRepository"};
};

} // namespace ketravo
