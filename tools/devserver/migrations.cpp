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
    {2, R"sql(
        CREATE TABLE users (
            id INTEGER PRIMARY KEY,
            uuid TEXT NOT NULL UNIQUE,
            email TEXT NOT NULL UNIQUE COLLATE NOCASE,
            name TEXT,
            password_hash TEXT NOT NULL,
            created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
        );
        -- Tokens are kept as SHA-256 hashes only; expires_at is in Unix seconds.
        CREATE TABLE auth_tokens (
            token_hash TEXT PRIMARY KEY NOT NULL,
            kind TEXT NOT NULL CHECK (kind IN ('access', 'refresh')),
            user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
            expires_at INTEGER NOT NULL
        ) WITHOUT ROWID;
        CREATE INDEX auth_tokens_user ON auth_tokens (user_id);
    )sql"},
};

} // namespace

std::span<const Migration> devServerMigrations()
{
    return migrations;
}

} // namespace ketravo::devserver
