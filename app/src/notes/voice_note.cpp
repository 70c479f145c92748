/*
 * Builds notes and list pages from the server's JSON. VoiceNotePage::fromJson hands each object in
 * "items" to VoiceNote::fromJson, which reads its members through the fields helpers and its cues
 * through cuesOf(). Nothing is caught on the way, so one malformed note or cue makes the whole
 * page fail.
 */
#include "notes/voice_note.h"

#include "api/record_fields.h"
#include "notes/note_record_error.h"

namespace ketravo {

namespace {

// The first of the keys that is present and not null, as optional text.
std::optional<QString> firstText(const Json& json, const char* key, const char* fallbackKey)
{
    std::optional<QString> text = fields::optionalText(json, key);
    // The test asks whether a text is held, not whether it has characters; the second key is read
    // only when the first gives none.
    return text ? text : fields::optionalText(json, fallbackKey);
}

QList<TranscriptCue> cuesOf(const Json& json)
{
    QList<TranscriptCue> cues;
    const auto found = json.find("transcript_cues");
    // A missing, null or otherwise non-array value means no cues, while a bad element inside an
    // array throws. This is stricter than decodeCuesJson, which skips elements that are not
    // objects and answers an incomplete cue with an empty list.
    if (found == json.end() || !found->is_array()) {
        return cues;
    }
    for (const Json& cue : *found) {
        if (!cue.is_object()) {
            throw MalformedNoteJson("\"transcript_cues\" holds an element that is not an object.");
        }
        cues.append(TranscriptCue::fromJson(cue));
    }
    return cues;
}

} // namespace

VoiceNote VoiceNote::fromJson(const Json& json)
{
    if (!json.is_object()) {
        throw MalformedNoteJson("A note is not a JSON object.");
    }
    VoiceNote note;
    note.uid = fields::textOf(json, "uid", QStringLiteral("null"));
    note.title = fields::optionalText(json, "title");
    note.content = fields::optionalText(json, "content").value_or(QString());
    note.excerpt = firstText(json, "excerpt", "notes").value_or(QString());
    note.summary = fields::optionalText(json, "summary");
    note.transcript = fields::optionalText(json, "transcript");
    note.actionItems = fields::textList(json, "action_items");
    note.keyTopics = fields::textList(json, "key_topics");
    // The order of the keys matters: "recording_status" wins when both are present, "status"
    // serves when the first is missing or null, and "draft" stands in when neither gives a text.
    note.status = firstText(json, "recording_status", "status").value_or(QStringLiteral("draft"));
    note.notebookUid = fields::optionalText(json, "notebook_uid");
    note.notebookName = fields::optionalText(json, "notebook_name");
    note.hasAudio = fields::flag(json, "has_audio", false);
    note.hasAudioFile = fields::flag(json, "has_audio_file", false);
    note.audioUrl = fields::optionalText(json, "audio_url");
    note.audioDeletedAt = fields::isoDateTime(json, "audio_deleted_at");
    note.transcriptCues = cuesOf(json);
    note.transcriptCuesPlayable = fields::flag(json, "transcript_cues_playable", false);
    // The fallback is true, as in the member's own default: transcriptRenderMode shows a flat
    // transcript when its retention argument is false, whatever cues there are.
    note.audioRetentionEnabled = fields::flag(json, "audio_retention_enabled", true);
    note.transcriptionProvider = fields::optionalText(json, "transcription_provider");
    note.language = fields::optionalText(json, "language");
    note.templateSlug = fields::optionalText(json, "template_slug");
    note.audioDurationSeconds = fields::optionalNumber(json, "audio_duration_seconds");
    note.recordedAt = fields::isoDateTime(json, "recorded_at");
    // The clock is read once, so a note lacking both dates gets the same instant for each, not two
    // slightly different ones.
    const QDateTime now = QDateTime::currentDateTime();
    note.createdAt = fields::isoDateTime(json, "created_at").value_or(now);
    note.updatedAt = fields::isoDateTime(json, "updated_at").value_or(now);
    return note;
}

VoiceNotePage VoiceNotePage::fromJson(const Json& data)
{
    VoiceNotePage page;
    // Left without a value when the server gives no total, so that an unknown count is not taken
    // for zero.
    if (const std::optional<double> total = fields::optionalNumber(data, "total")) {
        page.total = static_cast<qint64>(*total);
    }
    const auto items = data.find("items");
    // The page returned here is empty but keeps the total read above.
    if (items == data.end() || items->is_null()) {
        return page;
    }
    if (!items->is_array()) {
        throw MalformedNoteJson("\"items\" is not an array.");
    }
    for (const Json& item : *items) {
        // Skipped elements make the page shorter than what the server sent, so the size of items
        // is not a measure of the server's page.
        if (item.is_object()) {
            page.items.append(VoiceNote::fromJson(item));
        }
    }
    return page;
}

} // namespace ketravo
