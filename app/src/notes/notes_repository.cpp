/*
 * Keeps the local notes table and the server's notes in step. Creating, editing, deleting or
 * restoring a note marks its row pendingPush and then enqueues a job; the handler reads the row
 * afresh, sends it and stores the server's answer through writeServerNote. Pulls and realtime
 * events bring server copies the other way, matched to local rows by server uid. The table and the
 * queue are shared by these paths, so checks that must hold for a write sit in its transaction,
 * and coroutines consult a lifetime watch before using members after a suspension.
 */
#include "notes/notes_repository.h"

#include "api/api_error.h"
#include "api/unless_not_found.h"
#include "core/detached_task.h"
#include "data/rows_watch.h"
#include "notes/note_content.h"
#include "notes/note_server_write.h"
#include "notes/notes_log.h"
#include "notes/transcript_cues.h"
#include "sync/job_payload.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QUuid>
#include <algorithm>
#include <stdexcept>
#include <vector>

namespace ketravo {

namespace {

constexpr qint64 deletionGraceSeconds = 30;
const QString logPrefix = QStringLiteral("[NotesRepository] ");

// Null and "" count alike as no text, just as the queries here pair a null test with a comparison
// to the empty string.
bool hasText(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

std::optional<QString> noneWhenEmpty(const std::optional<QString>& text)
{
    return hasText(text) ? text : std::nullopt;
}

// Seconds with millisecond precision: 2500 ms gives 2.5.
double durationSeconds(std::chrono::milliseconds duration)
{
    return double(duration.count()) / 1000.0;
}

QString newId()
{
    // Made on this device before the server is contacted, so jobs can name the row at once.
    // pushNote later sends the same id as the idempotency key of the creation.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Rows selected with this condition have a remoteUid that can be dereferenced, which
// _dedupeByRemoteUid and _reconcileDeletions do without a further test.
Condition<Note> hasRemoteUid()
{
    return NotesTable::remoteUid.isNotNull() && NotesTable::remoteUid != QString();
}

// A row that waits for its first push: the server note it becomes may be announced
// before the push stores the server uid.
Query<NotesTable> pendingLocalCreate()
{
    return Query<NotesTable>().where(
        NotesTable::syncState == NoteSyncState::pendingPush &&
        (NotesTable::remoteUid.isNull() || NotesTable::remoteUid == QString()) &&
        NotesTable::deletedAt.isNull());
}

// The outcome of one merge: whether the server copy was written, and the row after it.
struct MergeResult
{
    bool written = false;
    QString id;
    std::optional<Note> row;
};

// The server copy of a pulled note, written unless a local edit at least as new waits
// for its push.
MergeResult mergeServerNote(DatabaseSession& session, const VoiceNote& note)
{
    MergeResult result;
    const std::optional<Note> local =
        session.selectOne(Query<NotesTable>().where(NotesTable::remoteUid == note.uid));
    // Whole seconds on both sides: the local time is stored without its fraction, so a
    // server copy from earlier in the same second must not count as newer.
    if (local && local->syncState == NoteSyncState::pendingPush &&
        note.updatedAt.toSecsSinceEpoch() <= local->updatedAt.toSecsSinceEpoch()) {
        // The result stays empty, and the caller skips it. With a pending local edit from
        // 10:00:05, a server copy from 10:00:05.900 falls in the same second and is turned away,
        // while one from 10:00:06 is written.
        return result;
    }
    result.written = true;
    // A note unknown here gets the server uid as its local id, while a note made on this device
    // keeps the id it was created with.
    result.id = local ? local->id : note.uid;
    result.row = writeServerNote(session, result.id, note, {.listOnly = true}).row;
    return result;
}

} // namespace

NotesRepository::NotesRepository(HttpNotesApi& api, SecureCloudAiPreferenceStore& cloudAiPreference,
                                 AppDatabase& database, JobQueue& queue, Clock now)
    : _api(api)
    , _cloudAiPreference(cloudAiPreference)
    , _db(database)
    , _queue(queue)
    , _now(now)
    , _notebooks(api, database, queue, std::move(now), "NotesRepository")
{}

// Local writes

QCoro::Task<Note> NotesRepository::createTextNote(QString body, QString title, NewTextNote details)
{
    // Taken before the first suspension. Each check after a co_await ends the coroutine with an
    // error if the repository is gone, before _queue or _db could be used through a dead object.
    const Lifetime::Watch alive = _lifetime.watch();
    const QDateTime now = _now();
    const QString id = newId();
    qCInfo(notesRepositoryLog).noquote() << logPrefix + QStringLiteral("createTextNote id=") + id;
    NotesCompanion values = NotesCompanion::insert(id, NoteSyncState::pendingPush);
    values.content = plainTextToNoteHtml(body);
    // An empty title is stored as null, so the column has one form for an untitled note.
    values.title = title.isEmpty() ? std::nullopt : std::optional(title);
    values.notebookUid = details.notebookUid;
    values.notebookName = details.notebookName;
    values.hasAudio = false;
    values.status = QStringLiteral("draft");
    values.createdAt = now;
    values.updatedAt = now;
    // The row must exist before its job does: pushNote ends quietly when it finds no row, and the
    // note would then stay unsent until the next resyncPending.
    co_await _db.insert(values);
    alive.check();
    const Json payload = NoteJobPayload{id}.toJson();
    co_await _queue.enqueue(JobType::pushNote, payload);
    alive.check();
    // Read back instead of assembled from the values above, so the caller gets the row as the
    // table holds it, including columns not set here and changes made since the insert.
    std::optional<Note> row = co_await noteById(id);
    if (!row) {
        throw std::runtime_error("the new note " + id.toStdString() + " was not stored");
    }
    co_return std::move(*row);
}

QCoro::Task<Note> NotesRepository::createVoiceNote(QString audioPath, QString body,
                                                   std::chrono::milliseconds duration,
                                                   NewVoiceNote details)
{
    const Lifetime::Watch alive = _lifetime.watch();
    const QDateTime now = _now();
    const QString id = newId();
    qCInfo(notesRepositoryLog).noquote() << logPrefix + QStringLiteral("createVoiceNote id=") + id;
    NotesCompanion values = NotesCompanion::insert(id, NoteSyncState::pendingPush);
    values.content = plainTextToNoteHtml(body);
    values.title = noneWhenEmpty(details.title);
    values.hasAudio = true;
    // Set even when the details already bring a transcript made on the device, since the audio has
    // yet to reach the server.
    values.status = QStringLiteral("pending_transcription");
    values.localAudioPath = std::optional(audioPath);
    values.audioDurationSeconds = std::optional(durationSeconds(duration));
    values.transcript = details.transcript;
    values.transcriptionProvider = std::optional<QString>(QStringLiteral("whisper_local"));
    values.language = details.language;
    values.recordedAt = std::optional(now);
    values.createdAt = now;
    values.updatedAt = now;
    values.notebookUid = details.notebookUid;
    values.notebookName = details.notebookName;
    co_await _db.insert(values);
    alive.check();
    const Json payload = NoteJobPayload{id}.toJson();
    // The push is queued ahead of the upload because uploadAudioFor needs the server uid that
    // pushNote stores. An upload that runs first all the same throws, which leaves its job
    // unfinished.
    co_await _queue.enqueue(JobType::pushNote, payload);
    alive.check();
    co_await _queue.enqueue(JobType::uploadAudio, payload);
    alive.check();
    std::optional<Note> row = co_await noteById(id);
    if (!row) {
        throw std::runtime_error("the new note " + id.toStdString() + " was not stored");
    }
    co_return std::move(*row);
}

QCoro::Task<void> NotesRepository::updateNote(QString id, NoteChanges changes)
{
    // Columns not assigned below are left out of the update and keep their value. A present but
    // empty title is stored as null, whereas present but empty content is stored as it is. Even
    // with no field present, the row gets a new updatedAt and a push.
    NotesCompanion values;
    if (changes.title) {
        values.title = noneWhenEmpty(changes.title);
    }
    if (changes.content) {
        values.content = *changes.content;
    }
    if (changes.actionItems) {
        values.actionItemsJson = encodeNoteList(*changes.actionItems);
    }
    if (changes.keyTopics) {
        values.keyTopicsJson = encodeNoteList(*changes.keyTopics);
    }
    if (changes.notebookUid) {
        values.notebookUid = changes.notebookUid;
    }
    if (changes.notebookName) {
        values.notebookName = changes.notebookName;
    }
    co_await _changeAndPush(id, values);
}

// The pin stays on this device: updatedAt and syncState are untouched and no job is queued, so a
// pinned note keeps its place in the order of watchActiveNotes and a synced row remains synced.
QCoro::Task<void> NotesRepository::setPinned(QString id, bool pinned)
{
    NotesCompanion values;
    values.pinned = pinned;
    QCoro::Task<qint64> updating = _db.update(NotesTable::id == id, values);
    co_await std::move(updating);
}

// Only marks the row. It stays in the table so that restoreNote can undo the deletion, and
// pushNote deletes the server's note when it meets the mark.
QCoro::Task<void> NotesRepository::deleteNote(QString id)
{
    const QDateTime now = _now();
    NotesCompanion values;
    values.deletedAt = std::optional(now);
    values.updatedAt = now;
    co_await _changeAndPush(id, values);
}

QCoro::Task<void> NotesRepository::restoreNote(QString id)
{
    NotesCompanion values;
    // A present value that holds null clears the column; leaving deletedAt unassigned would keep
    // the deletion. If the server has deleted its note by now, the next push finds it missing and
    // creates it again.
    values.deletedAt = std::optional<QDateTime>();
    co_await _changeAndPush(id, values);
}

QCoro::Task<void> NotesRepository::attachAudioToNote(QString audioPath,
                                                     std::optional<QString> transcript,
                                                     std::chrono::milliseconds duration,
                                                     std::optional<QString> language,
                                                     QString noteId)
{
    // Works on a row that already exists. If the id matches none, the update changes nothing, and
    // the two jobs queued below find no row and end without sending anything.
    const Lifetime::Watch alive = _lifetime.watch();
    const QDateTime now = _now();
    NotesCompanion values;
    values.localAudioPath = std::optional(audioPath);
    values.audioDurationSeconds = std::optional(durationSeconds(duration));
    values.status = QStringLiteral("pending_transcription");
    values.hasAudio = true;
    values.transcriptionProvider = std::optional<QString>(QStringLiteral("whisper_local"));
    values.recordedAt = std::optional(now);
    values.updatedAt = now;
    values.syncState = NoteSyncState::pendingPush;
    // Assigned only when present, because assigning an empty optional would set the column to null
    // and wipe a transcript the note already has. The language below is treated the same way.
    if (transcript) {
        values.transcript = transcript;
    }
    if (language) {
        values.language = language;
    }
    QCoro::Task<qint64> updating = _db.update(NotesTable::id == noteId, values);
    co_await std::move(updating);
    alive.check();
    const Json payload = NoteJobPayload{noteId}.toJson();
    co_await _queue.enqueue(JobType::pushNote, payload);
    alive.check();
    co_await _queue.enqueue(JobType::uploadAudio, payload);
}

QCoro::Task<void> NotesRepository::_changeAndPush(QString id, NotesCompanion changes)
{
    const Lifetime::Watch alive = _lifetime.watch();
    // A time set by the caller is kept: deleteNote gives updatedAt and deletedAt the same instant.
    if (!changes.updatedAt.isPresent()) {
        changes.updatedAt = _now();
    }
    // This state protects the edit until it is sent. mergeServerNote leaves such a row alone
    // unless the server copy is from a later second, _reconcileDeletions passes over it, and
    // resyncPending finds it again should its job be lost.
    changes.syncState = NoteSyncState::pendingPush;
    QCoro::Task<qint64> updating = _db.update(NotesTable::id == id, changes);
    co_await std::move(updating);
    alive.check();
    const Json payload = NoteJobPayload{id}.toJson();
    co_await _queue.enqueue(JobType::pushNote, payload);
}

QCoro::Task<Notebook> NotesRepository::createNotebook(QString name)
{
    return _notebooks.create(std::move(name));
}

QCoro::Task<void> NotesRepository::renameNotebook(QString id, QString name)
{
    return _notebooks.rename(std::move(id), std::move(name));
}

// Reads and streams

QCoro::Task<std::optional<Note>> NotesRepository::noteById(QString id)
{
    return _db.selectOne(Query<NotesTable>().where(NotesTable::id == id));
}

QCoro::Task<std::optional<Note>> NotesRepository::noteByRemoteUid(QString uid)
{
    return _db.selectOne(Query<NotesTable>().where(NotesTable::remoteUid == uid));
}

QCoro::Task<std::optional<Notebook>> NotesRepository::notebookById(QString id)
{
    return _notebooks.byId(std::move(id));
}

std::unique_ptr<ChangeStream<std::optional<Note>>> NotesRepository::watchNote(QString id)
{
    const Query<NotesTable> query = Query<NotesTable>().where(NotesTable::id == id);
    // The query is copied into the lambda, since the stream goes on using it after this function
    // has returned.
    return std::make_unique<TableWatch<std::optional<Note>>>(
        _db, TableId::notes,
        [query](DatabaseSession& session) { return session.selectOne(query); });
}

std::unique_ptr<ChangeStream<RowList<Note>>> NotesRepository::watchActiveNotes()
{
    // The id settles ties, so that rows changed in the same second keep their places.
    const Query<NotesTable> query = Query<NotesTable>()
                                        .where(NotesTable::deletedAt.isNull())
                                        .orderBy(NotesTable::updatedAt, SortOrder::descending)
                                        .orderBy(NotesTable::id);
    return std::make_unique<RowsWatch<NotesTable>>(_db, query);
}

std::unique_ptr<ChangeStream<qint64>> NotesRepository::watchActiveNoteCount()
{
    const Query<NotesTable> query = Query<NotesTable>().where(NotesTable::deletedAt.isNull());
    return std::make_unique<TableWatch<qint64>>(
        _db, TableId::notes, [query](DatabaseSession& session) { return session.count(query); });
}

std::unique_ptr<ChangeStream<std::vector<Notebook>>> NotesRepository::watchNotebooks()
{
    return _notebooks.watchAll();
}

// Job handlers

QCoro::Task<void> NotesRepository::handlePushJob(SyncJob job)
{
    // The job carries only the note's id, so what is sent is the row as it stands when the job
    // runs, not as it stood when the job was queued.
    return pushNote(readJobPayload<NoteJobPayload>(job).noteId);
}

QCoro::Task<void> NotesRepository::handleUploadAudioJob(SyncJob job)
{
    return uploadAudioFor(readJobPayload<NoteJobPayload>(job).noteId);
}

QCoro::Task<void> NotesRepository::handleProcessNoteJob(SyncJob job)
{
    return processNote(readJobPayload<NoteJobPayload>(job).noteId);
}

QCoro::Task<void> NotesRepository::handlePushNotebookJob(SyncJob job)
{
    return _notebooks.handlePushJob(std::move(job));
}

QCoro::Task<void> NotesRepository::handlePullJob(SyncJob)
{
    co_await pullNotes();
}

QCoro::Task<void> NotesRepository::handlePullNotebooksJob(SyncJob job)
{
    return _notebooks.handlePullJob(std::move(job));
}

// Push

QCoro::Task<void> NotesRepository::pushNote(QString id)
{
    // Brings the server to the state of one row. A deleted row is deleted there, a row with a
    // server uid is updated, and a row without one, or whose server note has vanished, is created
    // and then updated if it has text. The last two ways meet at the end, where the server's
    // answer is written back to the row.
    const Lifetime::Watch alive = _lifetime.watch();
    const std::optional<Note> row = co_await noteById(id);
    alive.check();
    if (!row) {
        // The row left the table after the job was queued, so there is nothing to send and the job
        // counts as done.
        co_return;
    }
    if (row->deletedAt) {
        // A note deleted before its first push was never on the server, so only its local state
        // changes.
        if (hasText(row->remoteUid)) {
            // A note the server no longer has is deleted as asked; retrying could never
            // succeed and would report the failure again on every sync.
            QCoro::Task<void> deleting = unlessNotFound(_api.deleteNote(*row->remoteUid));
            co_await std::move(deleting);
            alive.check();
        }
        // The row is marked, not removed. Once it is synced, _reconcileDeletions may take a row
        // with a server uid away after a complete pull no longer lists it and the grace is over.
        NotesCompanion values;
        values.syncState = NoteSyncState::synced;
        QCoro::Task<qint64> marking = _db.update(NotesTable::id == id, values);
        co_await std::move(marking);
        co_return;
    }
    // Decoded before anything is sent: a row whose lists are not JSON fails the job
    // before it can create a server note.
    const VoiceNoteUpdate changes = _toUpdate(*row);
    // Still empty after the next block if the row had no server uid or the server no longer knows
    // it; both cases then go through the creation.
    std::optional<VoiceNote> serverCopy;
    if (hasText(row->remoteUid)) {
        const QString remoteUid = *row->remoteUid;
        QCoro::Task<std::optional<VoiceNote>> updating =
            unlessNotFound(_api.update(remoteUid, changes));
        serverCopy = co_await std::move(updating);
        alive.check();
        // The server deleted a note that lives on here (its deletion undone after it was
        // pushed, or an edit here racing a delete elsewhere): it is made again below, as a
        // note that waits for its first push, so that the announcement of the new server
        // note finds it.
        if (!serverCopy) {
            qCInfo(notesRepositoryLog).noquote()
                << logPrefix + QStringLiteral("server no longer has %1; creating it again for %2")
                                   .arg(remoteUid, id);
            NotesCompanion forget;
            forget.remoteUid = std::optional<QString>();
            QCoro::Task<qint64> forgetting = _db.update(NotesTable::id == id, forget);
            co_await std::move(forgetting);
            alive.check();
        }
    }
    if (!serverCopy) {
        const VoiceNoteCreate body = _toCreate(*row);
        std::optional<VoiceNote> created;
        // The error is carried out of the handler so that the lifetime check comes first, whether
        // the creation failed or not.
        std::optional<ApiException> failure;
        try {
            created = co_await _api.create(body);
        } catch (const ApiException& error) {
            failure = error;
        }
        alive.check();
        // After such a status the server may have made the note or not. Ending normally keeps the
        // queue from repeating the creation at once, and the row stays pendingPush for
        // resyncPending. An error without a status counts as 0 here and is thrown below, just as a
        // 4xx is.
        if (failure && failure->status().value_or(0) >= 500) {
            qCWarning(notesRepositoryLog).noquote()
                << logPrefix + QStringLiteral("create failed (%1) — not retrying to avoid "
                                              "duplicate notes; left pending for %2.")
                                   .arg(*failure->status())
                                   .arg(id);
            co_return;
        }
        if (failure) {
            throw *failure;
        }
        // The server note exists from here on: keep its uid at once, so that a failure of
        // the update below is retried as an update instead of creating a second note.
        NotesCompanion uid;
        uid.remoteUid = std::optional(created->uid);
        QCoro::Task<qint64> keeping = _db.update(NotesTable::id == id, uid);
        co_await std::move(keeping);
        alive.check();
        // The creation body carries no content, so a row with text needs a second request. For a
        // row with no more than a title, say, the answer to the creation is already the final
        // server copy.
        if (_hasEditableContent(*row)) {
            const QString createdUid = created->uid;
            serverCopy = co_await _api.update(createdUid, changes);
            alive.check();
        } else {
            serverCopy = std::move(created);
        }
    }
    const VoiceNote answer = *serverCopy;
    // Passes along the row as it was read before sending, so that writeServerNote knows which
    // local state this answer belongs to. The other callers have no such row to give.
    co_await _writeServer(id, answer, {}, *row);
}

VoiceNoteCreate NotesRepository::_toCreate(const Note& row)
{
    VoiceNoteCreate body;
    body.noteType = row.hasAudio ? QStringLiteral("voice") : QStringLiteral("text");
    body.title = row.title;
    body.recordedAt = row.recordedAt;
    body.language = row.language;
    body.audioDurationSeconds = row.audioDurationSeconds;
    body.notebookUid = row.notebookUid;
    // The row's id does not change between attempts, so a creation repeated after a lost answer
    // carries the same key.
    body.idempotencyKey = row.id;
    return body;
}

// Describes the whole row, not just what was edited. Content and both lists are always present, so
// an empty text or an empty list is sent as such, while an absent title, summary or language is
// left out. Transcript cues are not part of it; uploadAudioFor sends those.
VoiceNoteUpdate NotesRepository::_toUpdate(const Note& row)
{
    VoiceNoteUpdate body;
    body.title = row.title;
    body.content = row.content;
    body.summary = row.summary;
    body.templateSlug = row.templateSlug;
    body.language = row.language;
    body.notebookUid = row.notebookUid;
    body.actionItems = _decodeList(row.actionItemsJson);
    body.keyTopics = _decodeList(row.keyTopicsJson);
    return body;
}

bool NotesRepository::_hasEditableContent(const Note& row)
{
    return !row.content.isEmpty() || !row.bodyText.isEmpty() || row.summary.has_value() ||
           row.transcript.has_value();
}

QStringList NotesRepository::_decodeList(const QString& json)
{
    // With exceptions switched off, unreadable text comes back as a discarded value, and the error
    // thrown below can quote it. Valid JSON that is not an array, such as {} or null, gives an
    // empty list.
    const nlohmann::json decoded = nlohmann::json::parse(json.toStdString(), nullptr, false);
    if (decoded.is_discarded()) {
        throw std::runtime_error("a stored list is not JSON: " + json.toStdString());
    }
    QStringList items;
    if (!decoded.is_array()) {
        return items;
    }
    for (const nlohmann::json& item : decoded) {
        // Items that are not strings are kept as their JSON text: ["a", 2, true] becomes "a", "2"
        // and "true".
        items.append(item.is_string() ? QString::fromStdString(item.get<std::string>())
                                      : QString::fromStdString(item.dump()));
    }
    return items;
}

// Audio

QCoro::Task<void> NotesRepository::uploadAudioFor(QString noteId)
{
    // Sends the recording of one note to its server note and then forgets the local path. The file
    // itself is not removed here.
    const Lifetime::Watch alive = _lifetime.watch();
    const std::optional<Note> row = co_await noteById(noteId);
    alive.check();
    if (!row || !hasText(row->localAudioPath)) {
        qCInfo(notesRepositoryLog).noquote()
            << logPrefix + QStringLiteral("uploadAudio no-op for %1 (note %2); nothing to "
                                          "upload.")
                               .arg(noteId, row ? QStringLiteral("has no localAudioPath")
                                                : QStringLiteral("gone"));
        co_return;
    }
    if (!hasText(row->remoteUid)) {
        // Thrown rather than returned, so that the job does not count as done while the recording
        // still waits for pushNote to store the uid.
        throw std::logic_error("uploadAudio: note has no remoteUid yet (waiting on pushNote).");
    }
    const QString path = *row->localAudioPath;
    const QString remoteUid = *row->remoteUid;
    NotesCompanion clearPath;
    clearPath.localAudioPath = std::optional<QString>();
    const QFileInfo file(path);
    // A file that is gone cannot be uploaded by trying again. Unless the path is cleared,
    // resyncPending would enqueue an upload for this row at every run.
    if (!file.exists()) {
        qCWarning(notesRepositoryLog).noquote()
            << logPrefix + QStringLiteral("audio file gone for %1 (%2); skipping "
                                          "upload.")
                               .arg(noteId, path);
        QCoro::Task<qint64> clearing = _db.update(NotesTable::id == noteId, clearPath);
        co_await std::move(clearing);
        co_return;
    }
    const std::optional<bool> allowed = co_await _cloudAiPreference.isAllowed();
    alive.check();
    // An optional compared with true: no stored choice counts as no, so processing needs an
    // explicit yes. The audio is uploaded in either case; the flag settles only the route and
    // whether the server processes it.
    const bool process = allowed == true;
    qCInfo(notesRepositoryLog).noquote()
        << logPrefix + QStringLiteral("uploading audio for %1 → %2 (%3 bytes, "
                                      "process=%4)")
                           .arg(noteId, remoteUid)
                           .arg(file.size())
                           .arg(process ? QStringLiteral("true") : QStringLiteral("false"));
    const std::optional<VoiceNote> uploaded = co_await _api.uploadAudio(remoteUid, path, process);
    alive.check();
    // Empty when no processing was asked for or the answer held no note. The row then keeps its
    // present status until a later server copy arrives.
    if (uploaded) {
        const VoiceNote serverCopy = *uploaded;
        co_await _writeServer(noteId, serverCopy);
        alive.check();
    }
    // Cleared only after uploadAudio has returned. If the upload throws, the path is still in the
    // row, both for another attempt at the job and for resyncPending.
    QCoro::Task<qint64> clearing = _db.update(NotesTable::id == noteId, clearPath);
    co_await std::move(clearing);
    alive.check();
    // Neither the upload nor _toUpdate carries the cues timed on this device, so they go in an
    // update of their own. It holds nothing else and leaves the server's other fields as they are.
    if (!process) {
        const std::vector<TranscriptCue> cues = decodeCuesJson(row->transcriptCuesJson);
        if (!cues.empty()) {
            VoiceNoteUpdate timing;
            timing.transcriptCues = QList<TranscriptCue>(cues.begin(), cues.end());
            std::optional<QString> failure;
            try {
                co_await _api.update(remoteUid, timing);
            } catch (const std::exception& error) {
                // Kept for the log and not thrown. The audio has arrived and its path is cleared,
                // so a repeated job would stop at the first test of this method and never reach
                // the cues.
                failure = QString::fromUtf8(error.what());
            }
            alive.check();
            if (failure) {
                qCWarning(notesRepositoryLog).noquote()
                    << logPrefix + QStringLiteral("on-device cue write failed for %1: %2")
                                       .arg(noteId, *failure);
            }
        }
    }
    qCInfo(notesRepositoryLog).noquote()
        << logPrefix + QStringLiteral("audio accepted for %1 (status=%2); awaiting transcript "
                                      "via realtime/pull")
                           .arg(noteId, uploaded ? uploaded->status : QStringLiteral("processing"));
}

QCoro::Task<void> NotesRepository::processNote(QString noteId)
{
    const Lifetime::Watch alive = _lifetime.watch();
    const std::optional<Note> row = co_await noteById(noteId);
    alive.check();
    if (!row) {
        co_return;
    }
    if (!hasText(row->remoteUid)) {
        // The server can process only a note it has, so this waits for pushNote in the same way as
        // uploadAudioFor.
        throw std::logic_error("processNote: note has no remoteUid yet (waiting on pushNote).");
    }
    const QString remoteUid = *row->remoteUid;
    const VoiceNote processed = co_await _api.process(remoteUid);
    alive.check();
    co_await _writeServer(noteId, processed);
}

// Server writes

QCoro::Task<void> NotesRepository::_writeServer(QString id, VoiceNote note,
                                                ServerWriteOptions options,
                                                std::optional<Note> pushed)
{
    // Stores a server copy in a transaction of its own and, if that write reports a salvaged
    // recording, queues an upload for it afterwards.
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<NoteServerWrite> writing =
        _db.transaction([id, note, options, pushed](DatabaseSession& session) {
            return writeServerNote(session, id, note, options, pushed);
        });
    const NoteServerWrite written = co_await std::move(writing);
    // Members are needed after the transaction only in this branch, so the lifetime is checked
    // here and a plain write finishes even when the repository is gone.
    if (written.salvagedPath) {
        alive.check();
        const QString path = *written.salvagedPath;
        co_await _recordSalvage(id, path);
    }
}

QCoro::Task<void> NotesRepository::_recordSalvage(QString id, QString path)
{
    // The queue is the only writer of sync_jobs, so the job follows the transaction at once.
    const Json payload = NoteJobPayload{id}.toJson();
    // Unique, because the surviving row may already have an upload waiting. The job carries only
    // the row's id: uploadAudioFor takes the path from the row, and the path given here serves the
    // log.
    co_await _queue.enqueueUnique(JobType::uploadAudio, payload);
    qCInfo(notesRepositoryLog).noquote()
        << logPrefix + QStringLiteral("salvaged pending audio onto surviving row %1 "
                                      "(re-enqueued upload): %2")
                           .arg(id, path);
}

QCoro::Task<void> NotesRepository::_adoptServerCopy(QString uid, VoiceNote note)
{
    const Lifetime::Watch alive = _lifetime.watch();
    // Lookup, test and write share one transaction, so pushNote cannot store the uid on its own
    // row between the lookup and the write.
    QCoro::Task<NoteServerWrite> adopting = _db.transaction([uid, note](DatabaseSession& session) {
        const std::optional<Note> local =
            session.selectOne(Query<NotesTable>().where(NotesTable::remoteUid == uid));
        // An unknown uid may belong to a local note whose creation is under way. Writing it now
        // would leave two rows for one note, so the copy is dropped while such a row waits. If it
        // was a different note, a later pull brings it.
        if (!local && session.selectOne(pendingLocalCreate())) {
            return NoteServerWrite();
        }
        const QString id = local ? local->id : note.uid;
        return writeServerNote(session, id, note, {.salvageAudio = true});
    });
    const NoteServerWrite written = co_await std::move(adopting);
    if (written.salvagedPath) {
        alive.check();
        const QString id = written.id;
        const QString path = *written.salvagedPath;
        co_await _recordSalvage(id, path);
    }
}

// Pull

QCoro::Task<void> NotesRepository::pullNotes()
{
    const Lifetime::Watch alive = _lifetime.watch();
    // Has to come before the merging, since mergeServerNote looks up a single row for each uid and
    // would leave the duplicates of that row as they are.
    co_await _dedupeByRemoteUid();
    alive.check();
    // The two counts differ on purpose. Received counts items, repeats included, and serves as the
    // next offset, while seen holds distinct uids. If a note moves between pages and arrives
    // twice, received can reach the total while seen falls short, and the deletion step is then
    // skipped.
    QSet<QString> seen;
    int received = 0;
    std::optional<qint64> total;
    bool agreed = true;
    bool stalled = false;
    // The next page is asked for before this one merges, so that the two overlap.
    QCoro::Task<VoiceNotePage> asking = _api.list(0);
    for (;;) {
        const int offset = received;
        const VoiceNotePage page = co_await std::move(asking);
        alive.check();
        // The first page sets the total that the later ones are measured by. A different total
        // means the list changed during the pull, so the offsets may have jumped over a note.
        if (offset == 0) {
            total = page.total;
        } else if (page.total != total) {
            agreed = false;
        }
        const qsizetype seenBefore = seen.size();
        for (const VoiceNote& note : page.items) {
            seen.insert(note.uid);
        }
        received += int(page.items.size());
        // A page with nothing new means the server does not page as asked (it ignores
        // the offset, say): asking on would never end, and the set is not to be trusted.
        stalled = !page.items.empty() && seen.size() == seenBefore;
        // With a total of 250, offsets 0, 100 and 200 bring 100, 100 and 50 notes, and the loop
        // ends as received reaches 250. Without a total there is no telling where the list ends,
        // so the first page is also the last.
        const bool last = !total || !agreed || stalled || page.items.empty() || received >= *total;
        if (!last) {
            asking = _api.list(received);
        }
        // The page that ends the loop is merged as well, even after a mismatch: an incomplete list
        // is still good for updating rows, just not for deleting them.
        co_await _mergeServerPage(page.items);
        alive.check();
        if (last) {
            break;
        }
    }
    // Absence from the set means deletion only if the set is complete. Were one of these
    // conditions dropped, a page that never arrived could cost its notes their local rows.
    if (total && agreed && !stalled && qint64(seen.size()) == *total) {
        co_await _reconcileDeletions(seen);
        co_return;
    }
    qCWarning(notesRepositoryLog).noquote()
        << logPrefix + QStringLiteral("pull incomplete (%1 distinct notes, server total "
                                      "%2%3); deletion reconcile skipped.")
                           .arg(seen.size())
                           .arg(total ? QString::number(*total) : QStringLiteral("absent"))
                           .arg(!agreed   ? QStringLiteral(", changed between pages")
                                : stalled ? QStringLiteral(", a page brought nothing new")
                                          : QString());
}

QCoro::Task<void> NotesRepository::_mergeServerPage(QList<VoiceNote> notes)
{
    const Lifetime::Watch alive = _lifetime.watch();
    // Each conflict check and its write in one transaction, so that a local edit made
    // while the pull waits cannot slip in between them; the whole page shares it, since
    // one note's merge never depends on another's.
    QCoro::Task<std::vector<MergeResult>> merging =
        _db.transaction([notes](DatabaseSession& session) {
            std::vector<MergeResult> results;
            results.reserve(std::size_t(notes.size()));
            for (const VoiceNote& note : notes) {
                results.push_back(mergeServerNote(session, note));
            }
            return results;
        });
    const std::vector<MergeResult> merged = co_await std::move(merging);
    alive.check();
    for (const MergeResult& result : merged) {
        if (!result.written || !result.row) {
            continue;
        }
        // The list copy may have left the row without a body. A row with either form of text needs
        // no detail request.
        if (!isNoteBodyEmpty(result.row->content) || !result.row->bodyText.isEmpty()) {
            continue;
        }
        if (_detailFetched.contains(result.id)) {
            continue;
        }
        // Remembered across pulls, so a note that really is empty does not cause a detail request
        // every time it is merged.
        _detailFetched.insert(result.id);
        // Detached, so the pull does not wait for one request per empty note. refreshNoteDetail
        // catches its own errors, as no caller awaits it.
        startDetached(refreshNoteDetail(result.id), QStringLiteral("NotesRepository"),
                      QStringLiteral("detail refresh"));
    }
}

QCoro::Task<void> NotesRepository::refreshNoteDetail(QString id)
{
    const Lifetime::Watch alive = _lifetime.watch();
    try {
        const std::optional<Note> row = co_await noteById(id);
        // Asks the watch directly instead of calling check, so a repository that has gone away
        // ends this background task quietly, without an entry in the log.
        if (!alive || !row || !hasText(row->remoteUid)) {
            co_return;
        }
        const QString remoteUid = *row->remoteUid;
        const VoiceNote detail = co_await _api.getDetail(remoteUid);
        if (!alive) {
            co_return;
        }
        co_await _writeServer(id, detail);
    } catch (const std::exception& error) {
        qCDebug(notesRepositoryLog).noquote()
            << logPrefix + QStringLiteral("detail refresh of %1 failed: %2")
                               .arg(id, QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> NotesRepository::_dedupeByRemoteUid()
{
    QCoro::Task<void> deduping = _db.transaction([](DatabaseSession& session) {
        const std::vector<Note> rows = session.select(Query<NotesTable>().where(hasRemoteUid()));
        // The groups point into rows, which is not changed after this, so the pointers stay valid
        // until the transaction ends.
        QHash<QString, std::vector<const Note*>> groups;
        for (const Note& row : rows) {
            groups[*row.remoteUid].push_back(&row);
        }
        std::vector<QString> losers;
        for (auto group = groups.begin(); group != groups.end(); ++group) {
            std::vector<const Note*>& members = group.value();
            if (members.size() < 2) {
                continue;
            }
            // A recording still to be uploaded weighs more than text, because it may exist nowhere
            // else: audio alone scores 2, content alone 1, both together 3.
            const auto score = [](const Note* row) {
                return (hasText(row->localAudioPath) ? 2 : 0) + (row->content.isEmpty() ? 0 : 1);
            };
            // The best row comes first and survives. Being stable, the sort leaves rows of equal
            // score in the order the query returned them.
            std::stable_sort(
                members.begin(), members.end(),
                [&score](const Note* a, const Note* b) { return score(a) > score(b); });
            for (std::size_t i = 1; i < members.size(); ++i) {
                losers.push_back(members[i]->id);
            }
        }
        if (!losers.empty()) {
            session.deleteWhere(NotesTable::id.isIn(losers));
        }
    });
    co_await std::move(deduping);
}

QCoro::Task<void> NotesRepository::_reconcileDeletions(QSet<QString> seen)
{
    // With a grace of 30 seconds, a reconcile at 12:00:40 has its cutoff at 12:00:10: a row
    // created at 12:00:11 stays, while one created at exactly 12:00:10 may go.
    const QDateTime cutoff = _now().addSecs(-deletionGraceSeconds);
    QCoro::Task<std::pair<int, int>> removing =
        _db.transaction([seen, cutoff](DatabaseSession& session) {
            // A pending row holds an edit the server has not confirmed, so it is left out even if
            // the server does not list its note. Rows deleted here are included once their
            // deletion was pushed, and this is where they leave the table.
            const std::vector<Note> rows = session.select(Query<NotesTable>().where(
                hasRemoteUid() && NotesTable::syncState == NoteSyncState::synced));
            std::vector<QString> orphans;
            int graceKept = 0;
            for (const Note& row : rows) {
                if (seen.contains(*row.remoteUid)) {
                    continue;
                }
                // Created or deleted here within the grace: the server may not list it yet,
                // or the deletion may still be undone.
                if (row.createdAt > cutoff || (row.deletedAt && *row.deletedAt > cutoff)) {
                    ++graceKept;
                    continue;
                }
                orphans.push_back(row.id);
            }
            if (!orphans.empty()) {
                session.deleteWhere(NotesTable::id.isIn(orphans));
            }
            return std::pair(int(orphans.size()), graceKept);
        });
    const auto [deleted, graceKept] = co_await std::move(removing);
    if (deleted > 0 || graceKept > 0) {
        qCInfo(notesRepositoryLog).noquote()
            << logPrefix + QStringLiteral("reconcile: %1 on server, deleted %2 local "
                                          "orphan(s), grace-kept %3")
                               .arg(seen.size())
                               .arg(deleted)
                               .arg(graceKept);
    }
}

// Re-enqueueing

QCoro::Task<void> NotesRepository::resyncPending()
{
    const Lifetime::Watch alive = _lifetime.watch();
    // Every row with a recording still waiting on this device gets its upload back, also
    // after an upload gave up for good or the push already succeeded: the file is only
    // forgotten once the server has it.
    QCoro::Task<std::vector<Note>> reading = _db.select(Query<NotesTable>().where(
        NotesTable::syncState == NoteSyncState::pendingPush ||
        (NotesTable::deletedAt.isNull() && NotesTable::hasAudio == true &&
         NotesTable::localAudioPath.isNotNull() && NotesTable::localAudioPath != QString())));
    const std::vector<Note> rows = co_await std::move(reading);
    for (const Note& row : rows) {
        // Checked at the top of each turn, which also covers the suspension at the end of the turn
        // before.
        alive.check();
        const Json payload = NoteJobPayload{row.id}.toJson();
        // The push goes first, as in createVoiceNote, because the upload depends on the uid it
        // stores. A pending row that is deleted gets its push too, which carries the deletion to
        // the server.
        if (row.syncState == NoteSyncState::pendingPush) {
            co_await _queue.enqueueUnique(JobType::pushNote, payload);
            alive.check();
        }
        // Tested again because a row may have been selected for its pending push alone, without a
        // recording or although it is deleted.
        if (!row.deletedAt && row.hasAudio && hasText(row.localAudioPath)) {
            co_await _queue.enqueueUnique(JobType::uploadAudio, payload);
        }
    }
}

QCoro::Task<void> NotesRepository::resyncPendingNotebooks()
{
    return _notebooks.resyncPending();
}

QCoro::Task<void> NotesRepository::requestPull()
{
    const Json payload = PullJobPayload{}.toJson();
    co_await _queue.enqueueUnique(JobType::pullNotes, payload);
}

QCoro::Task<void> NotesRepository::requestPullNotebooks()
{
    return _notebooks.requestPull();
}

// Realtime events

QCoro::Task<bool> NotesRepository::_hasPendingLocalCreate()
{
    QCoro::Task<std::optional<Note>> reading = _db.selectOne(pendingLocalCreate());
    const std::optional<Note> row = co_await std::move(reading);
    co_return row.has_value();
}

QCoro::Task<void> NotesRepository::adoptServerEvent(QString uid, std::optional<Json> payload)
{
    const Lifetime::Watch alive = _lifetime.watch();
    // An event that does not carry the note itself has it fetched by uid below.
    const bool carriesNote = payload && payload->is_object() && payload->contains("uid");
    if (!carriesNote) {
        try {
            const std::optional<Note> local = co_await noteByRemoteUid(uid);
            alive.check();
            // An early test that spares the request. _adoptServerCopy repeats it inside its
            // transaction, since a local note can be created while the fetch is under way.
            if (!local && co_await _hasPendingLocalCreate()) {
                co_return;
            }
            alive.check();
            const VoiceNote fetched = co_await _api.getDetail(uid);
            alive.check();
            co_await _adoptServerCopy(uid, fetched);
        } catch (const std::exception& error) {
            // A failed fetch ends here, with no error for the caller; the note can still arrive
            // with a later pull.
            qCDebug(notesRepositoryLog).noquote()
                << logPrefix + QStringLiteral("fetch of announced note %1 failed: %2")
                                   .arg(uid, QString::fromUtf8(error.what()));
        }
        co_return;
    }
    // Outside the try block, so a payload that has a uid but cannot be read as a note fails
    // towards the caller.
    const VoiceNote note = VoiceNote::fromJson(*payload);
    co_await _adoptServerCopy(uid, note);
}

QCoro::Task<void> NotesRepository::removeServerDeleted(QString uid)
{
    const Lifetime::Watch alive = _lifetime.watch();
    const std::optional<Note> local = co_await noteByRemoteUid(uid);
    alive.check();
    // A note deleted here stays until a pull finds it gone, so that undoing its deletion
    // still finds it.
    if (local && local->syncState == NoteSyncState::synced && !local->deletedAt) {
        const QString id = local->id;
        QCoro::Task<qint64> deleting = _db.deleteWhere(NotesTable::id == id);
        co_await std::move(deleting);
    }
}

// Notebooks

QCoro::Task<void> NotesRepository::pushNotebook(QString notebookId)
{
    return _notebooks.push(std::move(notebookId));
}

// Pulls at once, whereas requestPullNotebooks only queues a job for it.
QCoro::Task<void> NotesRepository::pullNotebooks()
{
    return _notebooks.pull();
}

} // namespace ketravo
