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
    {3, R"sql(
        CREATE TABLE task_lists (
            id INTEGER PRIMARY KEY,
            uid TEXT NOT NULL UNIQUE,
            user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
            name TEXT NOT NULL,
            color TEXT,
            icon TEXT,
            position INTEGER NOT NULL DEFAULT 0,
            created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
        );
        -- due_date is a calendar date (YYYY-MM-DD); a task with a parent is a subtask.
        CREATE TABLE tasks (
            id INTEGER PRIMARY KEY,
            uid TEXT NOT NULL UNIQUE,
            user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
            parent_id INTEGER REFERENCES tasks (id) ON DELETE CASCADE,
            list_id INTEGER REFERENCES task_lists (id) ON DELETE SET NULL,
            title TEXT NOT NULL,
            notes TEXT,
            priority INTEGER NOT NULL DEFAULT 4,
            status TEXT NOT NULL DEFAULT 'open',
            due_date TEXT,
            due_time TEXT,
            completed_at TEXT,
            position INTEGER NOT NULL DEFAULT 0,
            created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
            updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
        );
        CREATE INDEX tasks_user_parent ON tasks (user_id, parent_id);
        CREATE TABLE task_tags (
            id INTEGER PRIMARY KEY,
            uid TEXT NOT NULL UNIQUE,
            user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
            name TEXT NOT NULL,
            color TEXT NOT NULL,
            UNIQUE (user_id, name)
        );
        CREATE TABLE task_tag_links (
            task_id INTEGER NOT NULL REFERENCES tasks (id) ON DELETE CASCADE,
            tag_id INTEGER NOT NULL REFERENCES task_tags (id) ON DELETE CASCADE,
            ordinal INTEGER NOT NULL,
            PRIMARY KEY (task_id, tag_id)
        ) WITHOUT ROWID;
    )sql"},
    {4, R"sql(
        CREATE TABLE notebooks (
            id INTEGER PRIMARY KEY,
            uid TEXT NOT NULL UNIQUE,
            user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
            name TEXT NOT NULL,
            color TEXT NOT NULL DEFAULT '',
            created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
            updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
        );
        CREATE INDEX notebooks_user ON notebooks (user_id);
        -- fields: the note's JSON object of wire fields plus the internal audio_key.
        CREATE TABLE notes (
            id INTEGER PRIMARY KEY,
            uid TEXT NOT NULL UNIQUE,
            user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
            fields TEXT NOT NULL,
            created_at TEXT NOT NULL,
            updated_at TEXT NOT NULL
        );
        CREATE INDEX notes_user_updated ON notes (user_id, updated_at);
    )sql"},
};

} // namespace

std::span<const Migration> devServerMigrations()
{
    return migrations;
}

} // namespace ketravo::devserver
