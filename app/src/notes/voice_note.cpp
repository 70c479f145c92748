#include "notes/voice_note.h"

#include "notes/note_json.h"

namespace ketravo {

using namespace noteJson;

namespace {

// The first of the keys that is present and not null, as optional text.
std::optional<QString> firstText(const Json& json, const char* key, const char* fallbackKey)
{
    std::optional<QString> text = optionalText(json, key);
    return text ? text : optionalText(json, fallbackKey);
}

QList<TranscriptCue> cuesOf(const Json& json)
{
    QList<TranscriptCue> cues;
    const auto found = json.find("transcript_cues");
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
    note.uid = convertedText(json, "uid").value_or(QStringLiteral("null"));
    note.title = optionalText(json, "title");
    note.content = optionalText(json, "content").value_or(QString());
    note.excerpt = firstText(json, "excerpt", "notes").value_or(QString());
    note.summary = optionalText(json, "summary");
    note.transcript = optionalText(json, "transcript");
    note.actionItems = stringList(json, "action_items");
    note.keyTopics = stringList(json, "key_topics");
    note.status = firstText(json, "recording_status", "status").value_or(QStringLiteral("draft"));
    note.notebookUid = optionalText(json, "notebook_uid");
    note.notebookName = optionalText(json, "notebook_name");
    note.hasAudio = boolOr(json, "has_audio", false);
    note.hasAudioFile = boolOr(json, "has_audio_file", false);
    note.audioUrl = optionalText(json, "audio_url");
    note.audioDeletedAt = parseDate(json, "audio_deleted_at");
    note.transcriptCues = cuesOf(json);
    note.transcriptCuesPlayable = boolOr(json, "transcript_cues_playable", false);
    note.audioRetentionEnabled = boolOr(json, "audio_retention_enabled", true);
    note.transcriptionProvider = optionalText(json, "transcription_provider");
    note.language = optionalText(json, "language");
    note.templateSlug = optionalText(json, "template_slug");
    note.audioDurationSeconds = optionalNumber(json, "audio_duration_seconds");
    note.recordedAt = parseDate(json, "recorded_at");
    const QDateTime now = QDateTime::currentDateTime();
    note.createdAt = parseDate(json, "created_at").value_or(now);
    note.updatedAt = parseDate(json, "updated_at").value_or(now);
    return note;
}

VoiceNotePage VoiceNotePage::fromJson(const Json& data)
{
    VoiceNotePage page;
    if (const std::optional<double> total = optionalNumber(data, "total")) {
        page.total = static_cast<qint64>(*total);
    }
    const auto items = data.find("items");
    if (items == data.end() || items->is_null()) {
        return page;
    }
    if (!items->is_array()) {
        throw MalformedNoteJson("\"items\" is not an array.");
    }
    for (const Json& item : *items) {
        if (item.is_object()) {
            page.items.append(VoiceNote::fromJson(item));
        }
    }
    return page;
}

} // namespace ketravo
