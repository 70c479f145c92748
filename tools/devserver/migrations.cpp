#include "migrations.h"

namespace ketravo::devserver {

namespace {

constexpr Migration migrations[] = {
    {1, R"sql(
        CREATE TABLE meta (
            key TEXT PRIMARY KEY NOT NULL,
            value TEXT NOT NULL
        ) WITHOUT ROWID;
        INSERT INTO meta (key, value)
            VALUES ('created_at', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
    )sql"},
};

} // namespace

std::span<const Migration> devServerMigrations()
{
    return migrations;
}

} // namespace ketravo::devserver
