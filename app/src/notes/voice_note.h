#pragma once
// A note as the server returns it (voice and text notes alike), built once
// from its JSON object, and one page of the note list. Text members that the
// server may leave out are optional; wrong JSON types of bool, number and
// text members throw MalformedNoteJson, a malformed cue MalformedTranscriptCue.

#include "notes/note_status.h"
#include "notes/transcript_cue.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

namespace ketravo {

struct VoiceNote
{
    QString uid;
    std::optional<QString> title;
    QString content; // the body as HTML
    QString excerpt; // a plain-text preview of the body
    std::optional<QString> summary;
    std::optional<QString> transcript;
    QStringList actionItems;
    QStringList keyTopics;
    QString status; // the wire text; see noteStatus()
    std::optional<QString> notebookUid;
    std::optional<QString> notebookName;
    bool hasAudio = false;
    bool hasAudioFile = false;
    std::optional<QString> audioUrl;
    std::optional<QDateTime> audioDeletedAt;
    QList<TranscriptCue> transcriptCues;
    bool transcriptCuesPlayable = false;
    bool audioRetentionEnabled = true;
    std::optional<QString> transcriptionProvider;
    std::optional<QString> language;
    std::optional<QString> templateSlug;
    std::optional<double> audioDurationSeconds;
    std::optional<QDateTime> recordedAt;
    QDateTime createdAt;
    QDateTime updatedAt;

    static VoiceNote fromJson(const nlohmann::ordered_json& json);

    NoteStatus noteStatus() const { return noteStatusFromWire(status); }
};

// One answer of the note list: its notes and, when the server said, how many it holds in all.
struct VoiceNotePage
{
    QList<VoiceNote> items;
    std::optional<qint64> total;

    // The list's "data" object; elements of "items" that are not objects are skipped.
    static VoiceNotePage fromJson(const nlohmann::ordered_json& data);
};

} // namespace ketravo
