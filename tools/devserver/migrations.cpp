/*
 * Holds the SQL that builds the database, one script per version, and hands the list out as a
 * read-only view. Version 1 creates a key-value table, 2 accounts and tokens, 3 tasks, 4 notebooks
 * and notes, 5 devices, workspaces and the sign-in steps. Later scripts build on earlier ones: 5
 * alters users and auth_tokens from 2, so the order of the entries matters. Rows hang off users
 * (id), and deleting a user takes the user's tokens, tasks, notes and devices along. SQLite
 * carries out these ON DELETE rules only on a connection where foreign keys are switched on.
 */
#include "migrations.h"

namespace ketravo::devserver {

namespace {

// Some rules are not enforced by the schema. A note's notebook and audio object are named inside
// the fields JSON, so no foreign key guards them, and notes has no default times, so the writer
// must supply both. The seeded workspaces get the ids 1 to 4 by hand because workspace_apps refers
// to them later in the same script. A NULL passes a CHECK, so mfa_method may stay unset. In
// version 5 the unique index on apple_subject is a statement of its own, because SQLite cannot add
// a UNIQUE column with ALTER TABLE.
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
    {5, R"sql(
        -- Every session now belongs to a device; tokens from before end here.
        DELETE FROM auth_tokens;
        ALTER TABLE users ADD COLUMN mfa_method TEXT CHECK (mfa_method IN ('totp', 'email', 'sms'));
        ALTER TABLE users ADD COLUMN phone TEXT;
        ALTER TABLE users ADD COLUMN apple_subject TEXT;
        CREATE UNIQUE INDEX users_apple_subject ON users (apple_subject)
            WHERE apple_subject IS NOT NULL;
        CREATE TABLE workspaces (
            id INTEGER PRIMARY KEY,
            account_uuid TEXT NOT NULL UNIQUE,
            slug TEXT NOT NULL UNIQUE,
            name TEXT NOT NULL,
            sso_domain TEXT UNIQUE COLLATE NOCASE,
            sso_provider TEXT CHECK (sso_provider IN ('google', 'microsoft', 'sso')),
            require_sso INTEGER NOT NULL DEFAULT 0
        );
        CREATE TABLE workspace_apps (
            workspace_id INTEGER NOT NULL REFERENCES workspaces (id) ON DELETE CASCADE,
            slug TEXT NOT NULL,
            name TEXT NOT NULL,
            ordinal INTEGER NOT NULL,
            PRIMARY KEY (workspace_id, slug)
        ) WITHOUT ROWID;
        CREATE TABLE workspace_members (
            workspace_id INTEGER NOT NULL REFERENCES workspaces (id) ON DELETE CASCADE,
            user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
            role TEXT NOT NULL DEFAULT 'user',
            is_guest INTEGER NOT NULL DEFAULT 0,
            PRIMARY KEY (workspace_id, user_id)
        ) WITHOUT ROWID;
        CREATE INDEX workspace_members_user ON workspace_members (user_id);
        -- One signed-in installation; its tokens go with it. workspace_id is the
        -- workspace its access tokens act in (none until the user picks one). A
        -- signed-out device has no refresh token left and is no longer listed; its
        -- access tokens run out on their own.
        CREATE TABLE devices (
            id INTEGER PRIMARY KEY,
            uid TEXT NOT NULL UNIQUE,
            user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
            client_device_id TEXT,
            device_name TEXT,
            platform TEXT,
            app_version TEXT,
            workspace_id INTEGER REFERENCES workspaces (id) ON DELETE SET NULL,
            signed_out INTEGER NOT NULL DEFAULT 0,
            created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
            last_seen_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
        );
        CREATE UNIQUE INDEX devices_user_client ON devices (user_id, client_device_id)
            WHERE client_device_id IS NOT NULL;
        ALTER TABLE auth_tokens ADD COLUMN device_id INTEGER REFERENCES devices (id)
            ON DELETE CASCADE;
        CREATE INDEX auth_tokens_device ON auth_tokens (device_id);
        -- A pending second factor. The code is kept readable: this is a development
        -- server, and tests read it through a test control. Times in Unix seconds.
        CREATE TABLE mfa_challenges (
            id INTEGER PRIMARY KEY,
            token_hash TEXT NOT NULL UNIQUE,
            user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
            method TEXT NOT NULL,
            code TEXT NOT NULL,
            code_expires_at INTEGER NOT NULL,
            expires_at INTEGER NOT NULL,
            failed_attempts INTEGER NOT NULL DEFAULT 0
        );
        CREATE INDEX mfa_challenges_user ON mfa_challenges (user_id);
        -- An authorisation started by the client and waiting on the sign-in page.
        CREATE TABLE oauth_requests (
            state TEXT PRIMARY KEY NOT NULL,
            provider TEXT NOT NULL,
            redirect_uri TEXT NOT NULL,
            account_uuid TEXT,
            expires_at INTEGER NOT NULL
        ) WITHOUT ROWID;
        -- One-time codes handed to the client through the redirect, kept hashed.
        CREATE TABLE oauth_codes (
            code_hash TEXT PRIMARY KEY NOT NULL,
            user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
            expires_at INTEGER NOT NULL
        ) WITHOUT ROWID;
        INSERT INTO workspaces (id, account_uuid, slug, name, sso_domain, sso_provider, require_sso)
        VALUES
            (1, '2f5e8c1a-4b7d-4e21-9a3c-6d0b1e7f9a01', 'ketravo-demo', 'Ketravo Demo',
             NULL, NULL, 0),
            (2, '2f5e8c1a-4b7d-4e21-9a3c-6d0b1e7f9a02', 'side-project', 'Side Project',
             NULL, NULL, 0),
            (3, '2f5e8c1a-4b7d-4e21-9a3c-6d0b1e7f9a03', 'acme', 'Acme Corp',
             'acme.ketravo.test', 'microsoft', 1),
            (4, '2f5e8c1a-4b7d-4e21-9a3c-6d0b1e7f9a04', 'globex', 'Globex',
             'globex.ketravo.test', 'google', 0);
        INSERT INTO workspace_apps (workspace_id, slug, name, ordinal) VALUES
            (1, 'notes', 'Notes', 0), (1, 'tasks', 'Tasks', 1),
            (2, 'notes', 'Notes', 0),
            (3, 'notes', 'Notes', 0), (3, 'tasks', 'Tasks', 1),
            (4, 'notes', 'Notes', 0), (4, 'tasks', 'Tasks', 1);
    )sql"},
};

} // namespace

// The span points straight at the array above, which has static storage, so the result stays valid
// for the whole run and nothing is copied. Callers get the entries in the order they are written,
// versions 1 to 5, and cannot change them because the element type is const.
std::span<const Migration> devServerMigrations()
{
    // The array converts to a span whose length comes from the initialiser, five entries now, so
    // appending a sixth needs no count to be changed here.
    return migrations;
}

} // namespace ketravo::devserver
