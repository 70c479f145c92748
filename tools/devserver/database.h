#pragma once
// The dev server's SQLite file: opened once at start in WAL mode, brought to
// the current schema by numbered migrations, one transaction each. The
// connection is opened serialized so handlers on pool threads can share it.

#include "statement.h"

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string_view>

struct sqlite3;

namespace ketravo::devserver {

struct Migration
{
    int version;
    std::string_view sql;
};

class DatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class Database
{
public:
    explicit Database(const std::filesystem::path& file);
    ~Database();

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Applies the migrations newer than the file's schema version, in order.
    // A file from a newer server (a version beyond the last migration) is refused.
    void migrate(std::span<const Migration> migrations);

    // A statement on the shared connection; each call is serialized by SQLite.
    Statement prepare(std::string_view sql) { return Statement(_handle, sql); }

private:
    void _execute(std::string_view sql);
    int _schemaVersion();
    [[noreturn]] void _fail(std::string_view what);

    std::filesystem::path _file;
    sqlite3* _handle = nullptr;
};

} // namespace ketravo::devserver
