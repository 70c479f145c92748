/*
 * Stores notes and notebooks per account in the database and turns stored rows into API answers. A
 * note's variable part travels as one JSON object: create writes it whole, update merges changes
 * into the object it reads back, and toWire fills in defaults and works out values such as the
 * excerpt. Lookups by uid also filter by account, so another account's uid counts as not found.
 * Update, remove and clear share one lock; plain reads, inserts and renames take none. Change
 * times are fixed-width UTC text, which list relies on to sort.
 */
#include "notes_store.h"

#include "password_hash.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace ketravo::devserver {

namespace {

// Counted in bytes, not characters, so text with multi-byte characters gives a shorter excerpt.
constexpr std::size_t excerptLength = 160;

// Shapes random hex digits into a version 4 UUID: position 12 holds the version and position 16
// the variant. The last group takes whatever follows the first 20 digits.
std::string newUid()
{
    std::string hex = randomHex(16);
    hex[12] = '4';
    // The character's code modulo 4 picks the variant digit: '7' is 55, 55 % 4 is 3, which gives
    // 'b'.
    hex[16] = "89ab"[hex[16] % 4];
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

// Reads columns by position, so a query must select noteColumns in exactly that order.
StoredNote noteFrom(const Statement& row)
{
    StoredNote note;
    note.uid = row.text(0);
    note.userId = row.integer(1);
    note.fields = Json::parse(row.text(2));
    note.createdAt = row.text(3);
    note.updatedAt = row.text(4);
    return note;
}

// Expects the columns in the order of notebookColumns, with the note count last.
StoredNotebook notebookFrom(const Statement& row)
{
    return StoredNotebook{row.text(0), row.text(1), row.text(2), row.integer(3)};
}

// The body's text without markup and with runs of white space made one space.
std::string plainExcerpt(const std::string& html)
{
    // For "<p>Hi</p><p>you</p>" the first pass gives " Hi  you ", and the second pass with the
    // trim makes it "Hi you".
    std::string text;
    bool inTag = false;
    for (const char c : html) {
        if (c == '<') {
            inTag = true;
            // The space keeps words on either side of a tag apart; surplus ones go in the second
            // pass.
            text += ' ';
        } else if (c == '>') {
            inTag = false;
        } else if (!inTag) {
            text += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
        }
    }
    std::string collapsed;
    for (const char c : text) {
        // A space is kept only after a non-space, which drops leading spaces and shortens runs.
        // One trailing space can remain, and the loop below removes it.
        if (c != ' ' || (!collapsed.empty() && collapsed.back() != ' ')) {
            collapsed += c;
        }
    }
    while (!collapsed.empty() && collapsed.back() == ' ') {
        collapsed.pop_back();
    }
    if (collapsed.size() <= excerptLength) {
        return collapsed;
    }
    // collapsed[cut] is the first byte left out. If it is a continuation byte, the cut moves back
    // to the character's lead byte: a three-byte character at 159 to 161 moves the cut from 160 to
    // 159, so the whole character is dropped.
    std::size_t cut = excerptLength;
    // Never split a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(collapsed[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return collapsed.substr(0, cut);
}

// The fallback stands in only for a missing field; a field stored as null comes back as null.
Json fieldOr(const Json& fields, const char* name, Json fallback)
{
    const auto found = fields.find(name);
    return found == fields.end() ? fallback : *found;
}

constexpr const char* noteColumns = "uid, user_id, fields, created_at, updated_at";
// The subquery refers to the outer row as b, so a query using these columns must alias notebooks
// as b. Notes without a notebook_uid yield NULL there and are not counted.
constexpr const char* notebookColumns =
    "b.uid, b.name, b.color, (SELECT count(*) FROM notes n WHERE n.user_id = b.user_id AND "
    "json_extract(n.fields, '$.notebook_uid') = b.uid)";

} // namespace

// Zero-padded parts of fixed width make text order equal time order, which ORDER BY updated_at
// depends on.
std::string isoNow()
{
    const auto now = std::chrono::system_clock::now();
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Seconds and milliseconds come from one clock reading, so they cannot disagree: 1500 ms
    // becomes second 1 and ".500".
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis % 1000));
    return text;
}

NotesStore::NotesStore(Database& database)
    : _database(database)
{}

// Needs no lock because it inserts a fresh row without reading one first. The fields are stored as
// given, so nulls stay in, unlike in update.
StoredNote NotesStore::create(std::int64_t userId, Json fields)
{
    StoredNote note{newUid(), userId, std::move(fields), isoNow(), {}};
    // Copying the time instead of reading the clock again makes a new note's two times identical.
    note.updatedAt = note.createdAt;
    _database
        .prepare("INSERT INTO notes (uid, user_id, fields, created_at, updated_at) "
                 "VALUES (?, ?, ?, ?, ?)")
        .bind(1, note.uid)
        .bind(2, userId)
        .bind(3, note.fields.dump())
        .bind(4, note.createdAt)
        .bind(5, note.updatedAt)
        .run();
    return note;
}

std::optional<StoredNote> NotesStore::find(std::int64_t userId, const std::string& uid)
{
    return _find(userId, uid);
}

// The total covers all notes of the account, not just this page. Limit and offset go to SQLite
// unchecked, and SQLite takes a negative limit as no limit.
NotePage NotesStore::list(std::int64_t userId, std::int64_t limit, std::int64_t offset)
{
    NotePage page;
    Statement count = _database.prepare("SELECT count(*) FROM notes WHERE user_id = ?");
    count.bind(1, userId).step();
    page.total = count.integer(0);
    // Notes changed in the same millisecond are ordered by id, so pages keep a stable order.
    Statement rows = _database.prepare(std::string("SELECT ") + noteColumns +
                                       " FROM notes WHERE user_id = ? "
                                       "ORDER BY updated_at DESC, id DESC LIMIT ? OFFSET ?");
    rows.bind(1, userId).bind(2, limit).bind(3, offset);
    while (rows.step()) {
        page.items.push_back(noteFrom(rows));
    }
    return page;
}

std::optional<StoredNote> NotesStore::update(std::int64_t userId, const std::string& uid,
                                             const Json& changes)
{
    // The lock must span the read and the write. The whole fields object is written back, so two
    // overlapping updates would otherwise each start from the old object and the later write would
    // undo the earlier one.
    const std::lock_guard lock(_writeLock);
    std::optional<StoredNote> note = _find(userId, uid);
    if (!note) {
        return std::nullopt;
    }
    // Merges at the top level only: {"title": null, "language": "en"} erases the title and sets
    // the language, while an array or object value replaces the old one whole.
    for (const auto& [name, value] : changes.items()) {
        if (value.is_null()) {
            note->fields.erase(name);
        } else {
            note->fields[name] = value;
        }
    }
    // The time moves even when the changes are empty, which puts the note first in list.
    note->updatedAt = isoNow();
    _database.prepare("UPDATE notes SET fields = ?, updated_at = ? WHERE uid = ? AND user_id = ?")
        .bind(1, note->fields.dump())
        .bind(2, note->updatedAt)
        .bind(3, uid)
        .bind(4, userId)
        .run();
    return note;
}

std::optional<StoredNote> NotesStore::remove(std::int64_t userId, const std::string& uid)
{
    // Under the lock, the copy returned is exactly the row deleted, including any audio_key an
    // update has just set.
    const std::lock_guard lock(_writeLock);
    std::optional<StoredNote> note = _find(userId, uid);
    if (note) {
        _database.prepare("DELETE FROM notes WHERE uid = ? AND user_id = ?")
            .bind(1, uid)
            .bind(2, userId)
            .run();
    }
    return note;
}

std::vector<StoredNotebook> NotesStore::notebooks(std::int64_t userId)
{
    Statement rows = _database.prepare(std::string("SELECT ") + notebookColumns +
                                       " FROM notebooks b WHERE b.user_id = ? ORDER BY b.id");
    rows.bind(1, userId);
    std::vector<StoredNotebook> found;
    while (rows.step()) {
        found.push_back(notebookFrom(rows));
    }
    return found;
}

std::optional<StoredNotebook> NotesStore::notebook(std::int64_t userId, const std::string& uid)
{
    Statement row = _database.prepare(std::string("SELECT ") + notebookColumns +
                                      " FROM notebooks b WHERE b.user_id = ? AND b.uid = ?");
    row.bind(1, userId).bind(2, uid);
    if (!row.step()) {
        return std::nullopt;
    }
    return notebookFrom(row);
}

StoredNotebook NotesStore::createNotebook(std::int64_t userId, const std::string& name,
                                          const std::string& color)
{
    // The count can be 0 without a query because the uid has just been made.
    StoredNotebook created{newUid(), name, color, 0};
    _database.prepare("INSERT INTO notebooks (uid, user_id, name, color) VALUES (?, ?, ?, ?)")
        .bind(1, created.uid)
        .bind(2, userId)
        .bind(3, name)
        .bind(4, color)
        .run();
    return created;
}

std::optional<StoredNotebook>
NotesStore::renameNotebook(std::int64_t userId, const std::string& uid, const std::string& name)
{
    // An unknown uid matches no row, so the lookup below then returns nothing. The strftime format
    // gives the same shape as isoNow.
    _database
        .prepare("UPDATE notebooks SET name = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', "
                 "'now') WHERE uid = ? AND user_id = ?")
        .bind(1, name)
        .bind(2, uid)
        .bind(3, userId)
        .run();
    return notebook(userId, uid);
}

void NotesStore::clear()
{
    // An update waiting for this lock finds its note gone afterwards and returns nothing, so it
    // cannot bring the note back.
    const std::lock_guard lock(_writeLock);
    _database.prepare("DELETE FROM notes").run();
    _database.prepare("DELETE FROM notebooks").run();
}

// Builds the answer from stored fields, defaults and derived values; the audio_key itself is not
// included. Content and notebook_uid must be strings where present, since get<std::string> throws
// on other types.
Json NotesStore::toWire(const StoredNote& note)
{
    const Json& f = note.fields;
    const std::string content = fieldOr(f, "content", "").get<std::string>();
    // The presence of the key decides has_audio_file, audio_url and whether cues are playable. The
    // has_audio field is stored separately and can differ.
    const bool hasAudioFile = f.contains("audio_key");
    const Json cues = fieldOr(f, "transcript_cues", Json::array());
    Json notebookName = nullptr;
    // The name is looked up each time rather than stored in the note, so a rename shows at once.
    // If the account has no such notebook, the name is null while notebook_uid is still returned.
    if (const auto notebookUid = f.find("notebook_uid"); notebookUid != f.end()) {
        if (const auto found = notebook(note.userId, notebookUid->get<std::string>())) {
            notebookName = found->name;
        }
    }
    return Json{
        {"uid", note.uid},
        {"note_type", fieldOr(f, "note_type", "text")},
        {"title", fieldOr(f, "title", nullptr)},
        {"content", content},
        {"excerpt", plainExcerpt(content)},
        {"summary", fieldOr(f, "summary", nullptr)},
        {"transcript", fieldOr(f, "transcript", nullptr)},
        {"action_items", fieldOr(f, "action_items", Json::array())},
        {"key_topics", fieldOr(f, "key_topics", Json::array())},
        {"recording_status", fieldOr(f, "recording_status", "draft")},
        {"notebook_uid", fieldOr(f, "notebook_uid", nullptr)},
        {"notebook_name", notebookName},
        {"has_audio", fieldOr(f, "has_audio", false)},
        {"has_audio_file", hasAudioFile},
        {"audio_url", hasAudioFile ? Json("/api/v1/user-notes/" + note.uid + "/audio") : Json()},
        {"audio_deleted_at", fieldOr(f, "audio_deleted_at", nullptr)},
        {"transcript_cues", cues},
        {"transcript_cues_playable", hasAudioFile && !cues.empty()},
        {"audio_retention_enabled", true},
        {"transcription_provider", fieldOr(f, "transcription_provider", nullptr)},
        {"language", fieldOr(f, "language", nullptr)},
        {"template_slug", fieldOr(f, "template_slug", nullptr)},
        {"audio_duration_seconds", fieldOr(f, "audio_duration_seconds", nullptr)},
        {"recorded_at", fieldOr(f, "recorded_at", nullptr)},
        {"created_at", note.createdAt},
        {"updated_at", note.updatedAt},
    };
}

// Takes no lock itself, so update and remove can call it while holding _writeLock, which is not
// recursive.
std::optional<StoredNote> NotesStore::_find(std::int64_t userId, const std::string& uid)
{
    Statement row = _database.prepare(std::string("SELECT ") + noteColumns +
                                      " FROM notes WHERE user_id = ? AND uid = ?");
    row.bind(1, userId).bind(2, uid);
    if (!row.step()) {
        return std::nullopt;
    }
    return noteFrom(row);
}

} // namespace ketravo::devserver
