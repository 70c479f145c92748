#include "data/migrations.h"

#include "data/database_error.h"
#include "data/record_support.h"
#include "data/sqlite/connection.h"
#include "data/sqlite/transaction.h"
#include "data/tables/notebooks.h"
#include "data/tables/notes.h"
#include "data/tables/sync_jobs.h"
#include "data/tables/task_lists.h"
#include "data/tables/tasks.h"
#include "data/tables/templates.h"

namespace ketravo {

namespace {

int storedVersion(sqlite::Connection& connection)
{
    sqlite::Statement statement = connection.prepare(QStringLiteral("PRAGMA user_version"));
    statement.step();
    return int(statement.integer(0));
}

bool tableExists(sqlite::Connection& connection, std::string_view table)
{
    sqlite::Statement statement = connection.prepare(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?"));
    statement.bind(1, sqlText(table));
    return statement.step();
}

bool columnExists(sqlite::Connection& connection, std::string_view table, std::string_view column)
{
    sqlite::Statement statement =
        connection.prepare(QStringLiteral("PRAGMA table_info('%1')").arg(sqlText(table)));
    while (statement.step()) {
        if (statement.utf8(1) == column) {
            return true;
        }
    }
    return false;
}

template <typename Table> void createTable(sqlite::Connection& connection)
{
    connection.execute(detail::createTableSql<Table>());
}

template <typename Table> void createTableIfMissing(sqlite::Connection& connection)
{
    if (!tableExists(connection, Table::tableName)) {
        createTable<Table>(connection);
    }
}

template <typename Table>
void addColumnIfMissing(sqlite::Connection& connection, std::string_view column)
{
    // The definition is dereferenced without a check, so column must be in Table's own column
    // list. On a table that already has rows, SQLite accepts a NOT NULL column here only if it has
    // a default other than null.
    if (!columnExists(connection, Table::tableName, column)) {
        connection.execute(
            QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                .arg(quoted(Table::tableName), *detail::columnDefinition<Table>(column)));
    }
}

void createSchema(sqlite::Connection& connection)
{
    createTable<NotesTable>(connection);
    createTable<TasksTable>(connection);
    createTable<NotebooksTable>(connection);
    createTable<TaskListsTable>(connection);
    createTable<TemplatesTable>(connection);
    createTable<SyncJobsTable>(connection);
}

// The steps are separate ifs in ascending order, so a file runs each one above its version: from 3
// skips the first two blocks and runs those for 4 and 5. Keep the order, since later steps alter
// tables that earlier ones create.
void upgradeSchema(sqlite::Connection& connection, int from)
{
    if (from < 2) {
        createTableIfMissing<TasksTable>(connection);
    }
    // For a file at version 1, the step before has just created TasksTable with pinned included,
    // so the check finds it and adds nothing. A file at version 2 gets the column through ALTER
    // TABLE.
    if (from < 3) {
        addColumnIfMissing<NotesTable>(connection, NotesTable::pinned.name);
        addColumnIfMissing<TasksTable>(connection, TasksTable::pinned.name);
    }
    if (from < 4) {
        createTableIfMissing<NotebooksTable>(connection);
        createTableIfMissing<TaskListsTable>(connection);
        addColumnIfMissing<NotesTable>(connection, NotesTable::notebookUid.name);
        addColumnIfMissing<NotesTable>(connection, NotesTable::notebookName.name);
    }
    if (from < 5) {
        for (const auto& column :
             {NotesTable::hasAudioFile.name, NotesTable::audioUrl.name,
              NotesTable::audioDeletedAt.name, NotesTable::transcriptCuesJson.name,
              NotesTable::transcriptCuesPlayable.name, NotesTable::audioRetentionEnabled.name}) {
            addColumnIfMissing<NotesTable>(connection, column);
        }
    }
}

DatabaseError newerFileError(int version)
{
    return DatabaseError(QStringLiteral("the database file has schema version %1, newer than "
                                        "version %2 that this build knows; refusing to use it")
                             .arg(version)
                             .arg(schemaVersion));
}

} // namespace

void refuseNewerFile(sqlite::Connection& connection)
{
    const int seen = storedVersion(connection);
    if (seen > schemaVersion) {
        throw newerFileError(seen);
    }
}

// IF NOT EXISTS compares only the index name. Changing the columns or condition of an index under
// its old name has no effect on files that already have it.
void createIndexes(sqlite::Connection& connection)
{
    // The index name goes into the SQL unquoted, so it must be a plain identifier; table and
    // column names pass through quoted().
    const auto create = [&connection](const char* name, std::string_view table,
                                      std::initializer_list<std::string_view> columns) {
        QStringList quotedColumns;
        for (const std::string_view column : columns) {
            quotedColumns << quoted(column);
        }
        connection.execute(
            QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                .arg(QLatin1String(name), quoted(table), quotedColumns.join(QStringLiteral(", "))));
    };
    // A pull looks every server item up by its uid.
    create("notes_remote_uid", NotesTable::tableName, {NotesTable::remoteUid.name});
    create("tasks_remote_uid", TasksTable::tableName, {TasksTable::remoteUid.name});
    // The list of active notes, newest first, read again after every edit: walked in
    // this order it needs no sort.
    connection.execute(
        QStringLiteral("CREATE INDEX IF NOT EXISTS notes_active_order ON %1 (%2 DESC, %3) "
                       "WHERE %4 IS NULL")
            .arg(quoted(NotesTable::tableName), quoted(NotesTable::updatedAt.name),
                 quoted(NotesTable::id.name), quoted(NotesTable::deletedAt.name)));
    // The claim takes the oldest pending job and reads the running ones; the prune
    // deletes finished jobs by age. Ordered by status then creation, both are range
    // scans that never touch the other statuses' rows.
    create("sync_jobs_claim", SyncJobsTable::tableName,
           {SyncJobsTable::status.name, SyncJobsTable::createdAt.name,
            SyncJobsTable::nextAttemptAt.name});
}

void migrate(sqlite::Connection& connection)
{
    // Checked before taking the write lock, so that opening a current file never waits
    // for the other connection's writes.
    const int seen = storedVersion(connection);
    if (seen == schemaVersion) {
        return;
    }
    if (seen > schemaVersion) {
        throw newerFileError(seen);
    }
    // Table changes and the new version number share this one transaction, so a file does not end
    // up with one and not the other.
    sqlite::Transaction transaction(connection);
    // Read again under the lock: the other connection may have upgraded meanwhile.
    const int from = storedVersion(connection);
    if (from > schemaVersion) {
        throw newerFileError(from);
    }
    // Zero needs its own branch, because upgradeSchema alters NotesTable but has no step that
    // creates it. If the other connection has just finished the upgrade, from equals
    // schemaVersion, neither branch runs and the same number is written again.
    if (from == 0) {
        createSchema(connection);
    } else if (from < schemaVersion) {
        upgradeSchema(connection, from);
    }
    connection.execute(QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion));
    transaction.commit();
}

} // namespace ketravo
