/*
 * Describes the notes table as three structs that hold the same 31 columns in the same order: Note
 * is a whole row in memory, NotesCompanion is a partial row for inserts and updates, and
 * NotesTable ties the SQL names to the fields of both. The table struct takes pointers to members
 * of the other two, so they must be complete before it. A new column needs a field in Note, a
 * field in NotesCompanion, a Col constant and an entry in the columns tuple; the compiler does not
 * report a missing tuple entry.
 */
#pragma once
// Table `notes`: one row per note, created on this device or first seen from the server.

#include "data/column.h"
#include "data/enums.h"
#include "data/table_id.h"
#include "data/value.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <tuple>

namespace ketravo {

// Declared ahead because Note names the table in an alias and takes the companion by reference
// before either is defined.
struct NotesTable;
struct NotesCompanion;

// The initialisers here are in-memory values, not the SQL defaults. A default-constructed Note has
// an empty status and actionItemsJson, while the column clauses below give 'draft' and '[]', so a
// Note built by hand does not look like a freshly inserted row.
struct Note
{
    using Table = NotesTable;

    QString id;
    // In the optional fields std::nullopt stands for SQL NULL and is distinct from an engaged but
    // empty string.
    std::optional<QString> remoteUid;
    std::optional<QString> title;
    QString content;
    QString bodyText;
    std::optional<QString> summary;
    std::optional<QString> transcript;
    QString actionItemsJson;
    QString keyTopicsJson;
    QString status;
    std::optional<QString> notebookUid;
    std::optional<QString> notebookName;
    bool hasAudio = false;
    bool hasAudioFile = false;
    std::optional<QString> audioUrl;
    std::optional<QDateTime> audioDeletedAt;
    QString transcriptCuesJson;
    bool transcriptCuesPlayable = false;
    // False in a default-constructed Note, though the column below has DEFAULT 1; a row inserted
    // without this column has it on.
    bool audioRetentionEnabled = false;
    std::optional<QString> localAudioPath;
    std::optional<QString> transcriptionProvider;
    std::optional<QString> templateSlug;
    std::optional<QString> language;
    std::optional<double> audioDurationSeconds;
    std::optional<QString> errorMessage;
    std::optional<QDateTime> recordedAt;
    // A default-constructed QDateTime is invalid, so createdAt and updatedAt need setting before
    // they are used as times.
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> deletedAt;
    bool pinned = false;
    NoteSyncState syncState = NoteSyncState::localOnly;

    // Returns a new Note and leaves this one as it was. A present std::nullopt in the changes
    // clears a nullable field, while an absent value keeps it.
    Note copyWith(const NotesCompanion& changes) const;
    QString toString() const;

    // Compares field by field, with updatedAt and syncState included, so two notes with the same
    // text can still differ. A NaN in audioDurationSeconds makes a note unequal even to itself.
    friend bool operator==(const Note&, const Note&) = default;
};

// Default-constructed, the companion has every value absent. Fields can be set with designated
// initialisers, which C++ requires in declaration order: title before status, for example.
// Reordering the fields can therefore break callers.
struct NotesCompanion
{
    using Table = NotesTable;

    // The insert form: the required columns, plus any others given in `rest`.
    static NotesCompanion insert(QString id, NoteSyncState syncState, NotesCompanion rest = {});

    Value<QString> id;
    Value<std::optional<QString>> remoteUid;
    // Three states are possible: empty braces or no mention is absent, std::nullopt is present and
    // null, and a QString is present with text. Only the first leaves the column alone.
    Value<std::optional<QString>> title;
    Value<QString> content;
    Value<QString> bodyText;
    Value<std::optional<QString>> summary;
    Value<std::optional<QString>> transcript;
    Value<QString> actionItemsJson;
    Value<QString> keyTopicsJson;
    Value<QString> status;
    Value<std::optional<QString>> notebookUid;
    Value<std::optional<QString>> notebookName;
    Value<bool> hasAudio;
    Value<bool> hasAudioFile;
    Value<std::optional<QString>> audioUrl;
    Value<std::optional<QDateTime>> audioDeletedAt;
    Value<QString> transcriptCuesJson;
    Value<bool> transcriptCuesPlayable;
    Value<bool> audioRetentionEnabled;
    Value<std::optional<QString>> localAudioPath;
    Value<std::optional<QString>> transcriptionProvider;
    Value<std::optional<QString>> templateSlug;
    Value<std::optional<QString>> language;
    Value<std::optional<double>> audioDurationSeconds;
    Value<std::optional<QString>> errorMessage;
    Value<std::optional<QDateTime>> recordedAt;
    Value<QDateTime> createdAt;
    Value<QDateTime> updatedAt;
    Value<std::optional<QDateTime>> deletedAt;
    Value<bool> pinned;
    Value<NoteSyncState> syncState;
};

struct NotesTable
{
    using Record = Note;
    using Companion = NotesCompanion;
    // T is the type of the field in Note, and the companion wraps the same T in Value. An optional
    // T marks a nullable column.
    template <typename T> using Col = Column<Note, NotesCompanion, T>;
    using Text = std::optional<QString>;
    using Time = std::optional<QDateTime>;

    static constexpr std::string_view tableName = "notes";
    static constexpr std::string_view recordName = "Note";
    static constexpr TableId tableId = TableId::notes;

    // The arguments are the SQL name, the camelCase name, the field in Note, the field in
    // NotesCompanion and, where given, the SQL clause for the column. Many columns share a type,
    // so the compiler cannot catch a pointer to the wrong field, such as title in place of
    // summary.
    static constexpr Col<QString> id{"id", "id", &Note::id, &NotesCompanion::id, "PRIMARY KEY"};
    static constexpr Col<Text> remoteUid{"remote_uid", "remoteUid", &Note::remoteUid,
                                         &NotesCompanion::remoteUid};
    static constexpr Col<Text> title{"title", "title", &Note::title, &NotesCompanion::title};
    static constexpr Col<QString> content{"content", "content", &Note::content,
                                          &NotesCompanion::content, "DEFAULT ''"};
    static constexpr Col<QString> bodyText{"body_text", "bodyText", &Note::bodyText,
                                           &NotesCompanion::bodyText, "DEFAULT ''"};
    static constexpr Col<Text> summary{"summary", "summary", &Note::summary,
                                       &NotesCompanion::summary};
    static constexpr Col<Text> transcript{"transcript", "transcript", &Note::transcript,
                                          &NotesCompanion::transcript};
    // The default is the text of an empty JSON array, so a new row parses as a list with no items;
    // an empty string would not be valid JSON.
    static constexpr Col<QString> actionItemsJson{"action_items_json", "actionItemsJson",
                                                  &Note::actionItemsJson,
                                                  &NotesCompanion::actionItemsJson, "DEFAULT '[]'"};
    static constexpr Col<QString> keyTopicsJson{"key_topics_json", "keyTopicsJson",
                                                &Note::keyTopicsJson,
                                                &NotesCompanion::keyTopicsJson, "DEFAULT '[]'"};
    static constexpr Col<QString> status{"status", "status", &Note::status, &NotesCompanion::status,
                                         "DEFAULT 'draft'"};
    static constexpr Col<Text> notebookUid{"notebook_uid", "notebookUid", &Note::notebookUid,
                                           &NotesCompanion::notebookUid};
    static constexpr Col<Text> notebookName{"notebook_name", "notebookName", &Note::notebookName,
                                            &NotesCompanion::notebookName};
    static constexpr Col<bool> hasAudio{"has_audio", "hasAudio", &Note::hasAudio,
                                        &NotesCompanion::hasAudio, "DEFAULT 0"};
    static constexpr Col<bool> hasAudioFile{"has_audio_file", "hasAudioFile", &Note::hasAudioFile,
                                            &NotesCompanion::hasAudioFile, "DEFAULT 0"};
    static constexpr Col<Text> audioUrl{"audio_url", "audioUrl", &Note::audioUrl,
                                        &NotesCompanion::audioUrl};
    static constexpr Col<Time> audioDeletedAt{"audio_deleted_at", "audioDeletedAt",
                                              &Note::audioDeletedAt,
                                              &NotesCompanion::audioDeletedAt};
    static constexpr Col<QString> transcriptCuesJson{
        "transcript_cues_json", "transcriptCuesJson", &Note::transcriptCuesJson,
        &NotesCompanion::transcriptCuesJson, "DEFAULT '[]'"};
    static constexpr Col<bool> transcriptCuesPlayable{
        "transcript_cues_playable", "transcriptCuesPlayable", &Note::transcriptCuesPlayable,
        &NotesCompanion::transcriptCuesPlayable, "DEFAULT 0"};
    static constexpr Col<bool> audioRetentionEnabled{
        "audio_retention_enabled", "audioRetentionEnabled", &Note::audioRetentionEnabled,
        &NotesCompanion::audioRetentionEnabled, "DEFAULT 1"};
    static constexpr Col<Text> localAudioPath{"local_audio_path", "localAudioPath",
                                              &Note::localAudioPath,
                                              &NotesCompanion::localAudioPath};
    static constexpr Col<Text> transcriptionProvider{
        "transcription_provider", "transcriptionProvider", &Note::transcriptionProvider,
        &NotesCompanion::transcriptionProvider};
    static constexpr Col<Text> templateSlug{"template_slug", "templateSlug", &Note::templateSlug,
                                            &NotesCompanion::templateSlug};
    static constexpr Col<Text> language{"language", "language", &Note::language,
                                        &NotesCompanion::language};
    static constexpr Col<std::optional<double>> audioDurationSeconds{
        "audio_duration_seconds", "audioDurationSeconds", &Note::audioDurationSeconds,
        &NotesCompanion::audioDurationSeconds};
    static constexpr Col<Text> errorMessage{"error_message", "errorMessage", &Note::errorMessage,
                                            &NotesCompanion::errorMessage};
    static constexpr Col<Time> recordedAt{"recorded_at", "recordedAt", &Note::recordedAt,
                                          &NotesCompanion::recordedAt};
    static constexpr Col<QDateTime> createdAt{"created_at", "createdAt", &Note::createdAt,
                                              &NotesCompanion::createdAt, defaultNow};
    // A column default applies on insert only, so it does not move updatedAt when a row is changed
    // later.
    static constexpr Col<QDateTime> updatedAt{"updated_at", "updatedAt", &Note::updatedAt,
                                              &NotesCompanion::updatedAt, defaultNow};
    static constexpr Col<Time> deletedAt{"deleted_at", "deletedAt", &Note::deletedAt,
                                         &NotesCompanion::deletedAt};
    static constexpr Col<bool> pinned{"pinned", "pinned", &Note::pinned, &NotesCompanion::pinned,
                                      "DEFAULT 0"};
    // There is no DEFAULT clause, so an insert has to supply the value, and NotesCompanion::insert
    // takes it as a parameter. The localOnly initialiser in Note does not reach the database by
    // itself.
    static constexpr Col<NoteSyncState> syncState{"sync_state", "syncState", &Note::syncState,
                                                  &NotesCompanion::syncState};

    // Holds copies of the column constants, with the tuple type deduced from them. It has to come
    // after them, because an in-class static initialiser can use only members already declared.
    static constexpr std::tuple columns{id,
                                        remoteUid,
                                        title,
                                        content,
                                        bodyText,
                                        summary,
                                        transcript,
                                        actionItemsJson,
                                        keyTopicsJson,
                                        status,
                                        notebookUid,
                                        notebookName,
                                        hasAudio,
                                        hasAudioFile,
                                        audioUrl,
                                        audioDeletedAt,
                                        transcriptCuesJson,
                                        transcriptCuesPlayable,
                                        audioRetentionEnabled,
                                        localAudioPath,
                                        transcriptionProvider,
                                        templateSlug,
                                        language,
                                        audioDurationSeconds,
                                        errorMessage,
                                        recordedAt,
                                        createdAt,
                                        updatedAt,
                                        deletedAt,
                                        pinned,
                                        syncState};
};

} // namespace ketravo
