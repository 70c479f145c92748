#pragma once
// The smaller records of the notes endpoints: a notebook as the server
// returns it, the answer of a stateless transcription, and the bodies of a
// note creation and of a partial note update. Readers throw
// MalformedNoteJson on a member of the wrong JSON type.

#include "notes/transcript_cue.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

namespace ketravo {

// A notebook (the screens call it a collection).
struct NotebookDto
{
    QString uid;
    QString name;
    QString color;

    static NotebookDto fromJson(const nlohmann::ordered_json& json);
};

struct TranscribeResponse
{
    QString transcript;
    QString provider = QStringLiteral("cloud");
    std::optional<QString> language;

    static TranscribeResponse fromJson(const nlohmann::ordered_json& json);
};

// The body of a note creation. It carries no content: a note's text follows in an update.
struct VoiceNoteCreate
{
    QString noteType; // "voice" or "text"
    std::optional<QString> title;
    std::optional<QString> notebookUid;
    std::optional<QDateTime> recordedAt; // sent in UTC with a trailing "Z"
    std::optional<QString> language;
    std::optional<double> audioDurationSeconds;
    // Sent as the Idempotency-Key header, never in the body: a server that honours it
    // answers a repeated create with the note it already made.
    std::optional<QString> idempotencyKey;

    nlohmann::ordered_json toJson() const;
};

// The body of a partial note update: only the fields that are present are sent,
// and an absent field leaves the server's value as it is.
struct VoiceNoteUpdate
{
    std::optional<QString> title;
    std::optional<QString> content; // HTML
    std::optional<QString> summary;
    std::optional<QStringList> actionItems;
    std::optional<QStringList> keyTopics;
    std::optional<QString> templateSlug;
    std::optional<QString> language;
    std::optional<QString> notebookUid;
    std::optional<QList<TranscriptCue>> transcriptCues;

    nlohmann::ordered_json toJson() const;
};

} // namespace ketravo
