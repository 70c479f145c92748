#pragma once
// Notes and notebooks of the dev server's accounts. A note row keeps its uid,
// owner and times in columns and everything else as one JSON object of
// fields (the wire names, plus the internal "audio_key"); toWire builds the
// note as the API answers it. Writes that read a note first run under one
// lock, so the processing thread and request threads never lose each other's
// changes.

#include "database.h"
#include "json_envelope.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ketravo::devserver {

struct StoredNote
{
    std::string uid;
    std::int64_t userId = 0;
    Json fields = Json::object();
    std::string createdAt;
    std::string updatedAt;
};

struct StoredNotebook
{
    std::string uid;
    std::string name;
    std::string color;
    std::int64_t noteCount = 0;
};

struct NotePage
{
    std::vector<StoredNote> items;
    std::int64_t total = 0;
};

class NotesStore
{
public:
    explicit NotesStore(Database& database);

    StoredNote create(std::int64_t userId, Json fields);
    std::optional<StoredNote> find(std::int64_t userId, const std::string& uid);
    // Newest change first.
    NotePage list(std::int64_t userId, std::int64_t limit, std::int64_t offset);
    // Sets the given fields (a null value removes one) and the update time;
    // nothing when the note does not exist.
    std::optional<StoredNote> update(std::int64_t userId, const std::string& uid,
                                     const Json& changes);
    // The removed note, so its audio can be removed too.
    std::optional<StoredNote> remove(std::int64_t userId, const std::string& uid);

    std::vector<StoredNotebook> notebooks(std::int64_t userId);
    std::optional<StoredNotebook> notebook(std::int64_t userId, const std::string& uid);
    StoredNotebook createNotebook(std::int64_t userId, const std::string& name,
                                  const std::string& color);
    std::optional<StoredNotebook> renameNotebook(std::int64_t userId, const std::string& uid,
                                                 const std::string& name);

    // Forgets every note and notebook of every account.
    void clear();

    // The note as the API answers it.
    Json toWire(const StoredNote& note);

private:
    std::optional<StoredNote> _find(std::int64_t userId, const std::string& uid);

    Database& _database;
    std::mutex _writeLock;
};

// "2026-12-15T06:01:08.123Z" for now.
std::string isoNow();

} // namespace ketravo::devserver
