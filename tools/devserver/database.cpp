/*
 * Owns the SQLite connection and raises the file's schema step by step, with user_version in the
 * file recording how far it has come. Statements prepared on the connection must be finalized
 * before the Database goes, because sqlite3_close refuses to close while one is left.
 */
#include "database.h"

#include <memory>
#include <sqlite3.h>
#include <string>

namespace ketravo::devserver {

namespace {

constexpr int busyTimeoutMs = 5000;

struct StatementDeleter
{
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

} // namespace

Database::Database(const std::filesystem::path& file)
    : _file(file)
{
    const int opened = sqlite3_open_v2(
        file.c_str(), &_handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    if (opened != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails; it carries the message and still
        // has to be closed.
        const std::string reason = _handle ? sqlite3_errmsg(_handle) : sqlite3_errstr(opened);
        sqlite3_close(_handle);
        _handle = nullptr;
        throw DatabaseError("cannot open " + _file.string() + ": " + reason);
    }
    sqlite3_busy_timeout(_handle, busyTimeoutMs);
    // The destructor does not run when a constructor throws, so the handle is closed here.
    try {
        _execute("PRAGMA journal_mode = WAL");
        // SQLite keeps this setting per connection, not in the file, so it has to be made at every
        // open.
        _execute("PRAGMA foreign_keys = ON");
    } catch (...) {
        sqlite3_close(_handle);
        throw;
    }
}

Database::~Database()
{
    sqlite3_close(_handle);
}

void Database::migrate(std::span<const Migration> migrations)
{
    const int current = _schemaVersion();
    // Takes the last entry as the newest, so the list must be in rising order.
    const int latest = migrations.empty() ? 0 : migrations.back().version;
    if (current > latest) {
        throw DatabaseError(_file.string() + " has schema version " + std::to_string(current) +
                            ", newer than this server's " + std::to_string(latest));
    }
    for (const Migration& migration : migrations) {
        if (migration.version <= current) {
            continue;
        }
        _execute("BEGIN IMMEDIATE");
        try {
            _execute(migration.sql);
            // Written inside the transaction, so script and version take effect together. If a
            // file at version 2 gets 3 but 4 fails, it stays at 3.
            _execute("PRAGMA user_version = " + std::to_string(migration.version));
            _execute("COMMIT");
        } catch (...) {
            // Called directly because _execute could throw and replace the error being handled.
            sqlite3_exec(_handle, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
}

void Database::_execute(std::string_view sql)
{
    const std::string text(sql);
    if (sqlite3_exec(_handle, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        _fail(text);
    }
}

int Database::_schemaVersion()
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(_handle, "PRAGMA user_version", -1, &raw, nullptr) != SQLITE_OK) {
        _fail("PRAGMA user_version");
    }
    const std::unique_ptr<sqlite3_stmt, StatementDeleter> statement(raw);
    if (sqlite3_step(statement.get()) != SQLITE_ROW) {
        _fail("PRAGMA user_version");
    }
    return sqlite3_column_int(statement.get(), 0);
}

void Database::_fail(std::string_view what)
{
    throw DatabaseError(_file.string() + ": " + sqlite3_errmsg(_handle) + " (in " +
                        std::string(what) + ")");
}

} // namespace ketravo::devserver
