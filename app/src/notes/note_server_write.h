#pragma once
// Writing a server copy of a note into the local row, on the database thread inside
// the caller's transaction. Every write that comes from the server goes through here
// (push, upload and process answers, detail refreshes, pulls, events), so one rule
// keeps what the user typed: while the row holds a change that has not reached the
// server, the copy takes only the columns the server owns (uid, status, transcript,
// cues, audio, summary, and the lists when the user left them empty), the user's
// title, body, lists and notebook stay, and the row stays pendingPush so its queued
// push sends them. After any write exactly one row holds the server uid.

#include "data/app_database.h"
#include "notes/voice_note.h"

#include <QStringList>
#include <optional>

namespace ketravo {

// How NotesRepository writes a server copy into a row.
struct ServerWriteOptions
{
    // A list answer: no cues keeps the stored cue columns, no transcript the stored one.
    bool listOnly = false;
    // Moves a pending recording of a duplicate row onto the written row.
    bool salvageAudio = false;
};

// What one server write did, for the caller on the main thread.
struct NoteServerWrite
{
    // The row written; empty when nothing was.
    QString id;
    std::optional<Note> row;
    // The pending recording moved onto the written row by audio salvage.
    std::optional<QString> salvagedPath;
};

// Writes the copy under `id`. `pushed` is the row as a push read it before sending: the
// row then counts as holding an unsent change when it differs from that; otherwise
// when it is pendingPush.
NoteServerWrite writeServerNote(DatabaseSession& session, const QString& id, const VoiceNote& note,
                                const ServerWriteOptions& options,
                                const std::optional<Note>& pushed = std::nullopt);

// A list of texts as the JSON array the list columns hold.
QString encodeNoteList(const QStringList& items);

} // namespace ketravo
