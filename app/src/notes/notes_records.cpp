/*
 * Converts the small notes records between Qt types and JSON. The readers insist on an object
 * first and then take the members through the shared field helpers, which also settle the
 * defaults. The writers add an optional member only when it holds a value, so the server can tell
 * an empty text from one that was not mentioned.
 */
#include "notes/notes_records.h"

#include "api/record_fields.h"
#include "notes/note_record_error.h"

namespace ketravo {

namespace {

// An optional that holds an empty string is still written, as ""; only an absent one is left out.
void putText(Json& json, const char* key, const std::optional<QString>& value)
{
    if (value) {
        json[key] = value->toStdString();
    }
}

void putList(Json& json, const char* key, const std::optional<QStringList>& value)
{
    if (value) {
        // Starts as an array, so a present but empty list is sent as [] and not as null.
        Json items = Json::array();
        for (const QString& item : *value) {
            items.push_back(item.toStdString());
        }
        json[key] = std::move(items);
    }
}

// UTC with milliseconds and a trailing "Z" ("2026-03-01T08:30:00.250Z").
QString utcTimestamp(const QDateTime& time)
{
    // The quoted Z is plain text to the formatter, so the conversion to UTC has to come first:
    // 10:30 at two hours ahead of UTC is written as 08:30 with the Z.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

} // namespace

NotebookDto NotebookDto::fromJson(const Json& json)
{
    if (!json.is_object()) {
        throw MalformedNoteJson("A notebook is not a JSON object.");
    }
    NotebookDto notebook;
    // A null member is contained too, so id is consulted only when there is no uid member at all.
    // With neither, the uid stays empty.
    if (json.contains("uid")) {
        notebook.uid = fields::textOf(json, "uid", QStringLiteral("null"));
    } else if (json.contains("id")) {
        notebook.uid = fields::textOf(json, "id", QStringLiteral("null"));
    }
    notebook.name = fields::textOf(json, "name");
    notebook.color = fields::textOf(json, "color");
    // Read for their types only.
    fields::convertedText(json, "icon");
    fields::flag(json, "is_default", false);
    fields::optionalNumber(json, "note_count");
    return notebook;
}

TranscribeResponse TranscribeResponse::fromJson(const Json& json)
{
    if (!json.is_object()) {
        throw MalformedNoteJson("A transcription answer is not a JSON object.");
    }
    TranscribeResponse response;
    response.transcript = fields::optionalText(json, "transcript").value_or(QString());
    response.provider = fields::optionalText(json, "provider").value_or(QStringLiteral("cloud"));
    response.language = fields::optionalText(json, "language");
    return response;
}

Json VoiceNoteCreate::toJson() const
{
    // The note type is the one member sent in every case; the rest depend on their optionals.
    Json json{{"note_type", noteType.toStdString()}};
    putText(json, "title", title);
    putText(json, "notebook_uid", notebookUid);
    if (recordedAt) {
        json["recorded_at"] = utcTimestamp(*recordedAt).toStdString();
    }
    putText(json, "language", language);
    if (audioDurationSeconds) {
        json["audio_duration_seconds"] = *audioDurationSeconds;
    }
    return json;
}

Json VoiceNoteUpdate::toJson() const
{
    // An object from the start, so an update without fields is sent as {} and not as null.
    Json json = Json::object();
    putText(json, "title", title);
    putText(json, "content", content);
    putText(json, "summary", summary);
    putList(json, "action_items", actionItems);
    putList(json, "key_topics", keyTopics);
    putText(json, "template_slug", templateSlug);
    putText(json, "language", language);
    putText(json, "notebook_uid", notebookUid);
    if (transcriptCues) {
        Json cues = Json::array();
        for (const TranscriptCue& cue : *transcriptCues) {
            cues.push_back(cue.toJson());
        }
        json["transcript_cues"] = std::move(cues);
    }
    return json;
}

} // namespace ketravo
