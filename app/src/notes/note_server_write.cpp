/*
 * Merges a server copy of a note into the local table and returns the row as it stands afterwards.
 * writeServerNote first reads the row and decides whether it holds an unsent change. If so, it
 * updates the server's columns and any empty lists; otherwise it upserts the whole copy as synced.
 * Both paths share setServerOwned. Salvaging a recording, deleting duplicate rows and reading the
 * row back follow in that order.
 */
#include "notes/note_server_write.h"

#include <nlohmann/json.hpp>

namespace ketravo {

namespace {

bool hasText(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

QString encodeCues(const QList<TranscriptCue>& cues)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const TranscriptCue& cue : cues) {
        array.push_back(cue.toJson());
    }
    return QString::fromStdString(array.dump());
}

// Text that does not parse counts as an empty list as well, because parsing with exceptions off
// gives a discarded value. "[]" is empty; ["a"] and "null" are not.
bool isEmptyList(const QString& json)
{
    const nlohmann::json decoded = nlohmann::json::parse(json.toStdString(), nullptr, false);
    return decoded.is_discarded() || (decoded.is_array() && decoded.empty());
}

// What a local write may have changed since the push read the row. The time alone is not
// enough: it is kept in whole seconds, and autosave writes several times a second.
bool changedSince(const Note& pushed, const Note& current)
{
    // Two saves within one second, the title going from "A" to "AB", leave updatedAt equal, and
    // the title comparison still reports the change. A column the user can edit has to be listed
    // here, or an edit to it made during a push goes unnoticed.
    return pushed.updatedAt != current.updatedAt || pushed.title != current.title ||
           pushed.content != current.content || pushed.actionItemsJson != current.actionItemsJson ||
           pushed.keyTopicsJson != current.keyTopicsJson ||
           pushed.notebookUid != current.notebookUid ||
           pushed.notebookName != current.notebookName || pushed.deletedAt != current.deletedAt ||
           pushed.hasAudio != current.hasAudio || pushed.localAudioPath != current.localAudioPath;
}

// The columns the server owns, written in every case.
void setServerOwned(NotesCompanion& values, const VoiceNote& note, bool listOnly)
{
    values.remoteUid = std::optional(note.uid);
    values.summary = note.summary;
    // A full answer writes the transcript even when it has none, which replaces the stored one.
    if (!listOnly || hasText(note.transcript)) {
        values.transcript = note.transcript;
    }
    values.status = note.status;
    values.hasAudio = note.hasAudio;
    values.hasAudioFile = note.hasAudioFile;
    values.audioUrl = note.audioUrl;
    values.audioDeletedAt = note.audioDeletedAt;
    // The playable and retention flags go with the cues: a list answer without cues leaves all
    // three columns unset.
    if (!listOnly || !note.transcriptCues.isEmpty()) {
        values.transcriptCuesJson = encodeCues(note.transcriptCues);
        values.transcriptCuesPlayable = note.transcriptCuesPlayable;
        values.audioRetentionEnabled = note.audioRetentionEnabled;
    }
    values.transcriptionProvider = note.transcriptionProvider;
    values.templateSlug = note.templateSlug;
    values.language = note.language;
    values.audioDurationSeconds = note.audioDurationSeconds;
    values.recordedAt = note.recordedAt;
    values.createdAt = note.createdAt;
}

} // namespace

QString encodeNoteList(const QStringList& items)
{
    nlohmann::json array = nlohmann::json::array();
    for (const QString& item : items) {
        array.push_back(item.toStdString());
    }
    return QString::fromStdString(array.dump());
}

NoteServerWrite writeServerNote(DatabaseSession& session, const QString& id, const VoiceNote& note,
                                const ServerWriteOptions& options,
                                const std::optional<Note>& pushed)
{
    const Query<NotesTable> byId = Query<NotesTable>().where(NotesTable::id == id);
    const std::optional<Note> current = session.selectOne(byId);
    // A missing row is never unsent and gets inserted below. With `pushed` given, the sync state
    // is not consulted: a pendingPush row still equal to what was sent becomes synced, while one
    // edited during the push keeps its edits.
    const bool unsent = current && (pushed ? changedSince(*pushed, *current)
                                           : current->syncState == NoteSyncState::pendingPush);
    if (unsent) {
        // Only columns set here are updated. The title, content, body text, notebook, update time
        // and sync state are left unset, so the row keeps its own.
        NotesCompanion values;
        setServerOwned(values, note, options.listOnly);
        // Lists the processing filled in while the user left them empty are no edit of theirs.
        if (isEmptyList(current->actionItemsJson)) {
            values.actionItemsJson = encodeNoteList(note.actionItems);
        }
        if (isEmptyList(current->keyTopicsJson)) {
            values.keyTopicsJson = encodeNoteList(note.keyTopics);
        }
        session.update(NotesTable::id == id, values);
    } else {
        NotesCompanion values = NotesCompanion::insert(id, NoteSyncState::synced);
        setServerOwned(values, note, options.listOnly);
        values.title = note.title;
        // An empty content from the server is left out of the write and does not overwrite a
        // stored body.
        if (!note.content.isEmpty()) {
            values.content = note.content;
        }
        values.bodyText = note.excerpt;
        values.actionItemsJson = encodeNoteList(note.actionItems);
        values.keyTopicsJson = encodeNoteList(note.keyTopics);
        values.notebookUid = note.notebookUid;
        values.notebookName = note.notebookName;
        values.updatedAt = note.updatedAt;
        session.upsert(values);
    }

    NoteServerWrite result;
    result.id = id;
    if (options.salvageAudio) {
        // Read again, since the write above may have just created the row. A recording path the
        // row already has is kept.
        const std::optional<Note> row = session.selectOne(byId);
        if (row && !hasText(row->localAudioPath)) {
            const std::optional<Note> donor = session.selectOne(Query<NotesTable>().where(
                NotesTable::remoteUid == note.uid && NotesTable::id != id &&
                NotesTable::localAudioPath.isNotNull() && NotesTable::localAudioPath != QString()));
            if (donor) {
                NotesCompanion path;
                path.localAudioPath = donor->localAudioPath;
                session.update(NotesTable::id == id, path);
                result.salvagedPath = donor->localAudioPath;
            }
        }
    }
    // Has to come after the salvage, which takes the path from one of the rows deleted here.
    session.deleteWhere(NotesTable::remoteUid == note.uid && NotesTable::id != id);
    // Read last, so that the caller's row includes a salvaged path.
    result.row = session.selectOne(byId);
    return result;
}

} // namespace ketravo
