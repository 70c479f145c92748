// Creation and upgrade of the database file: a new file, and files of versions 1 and 3,
// all end with exactly the version-5 schema and keep their rows.

#include "await_task.h"
#include "data/app_database.h"
#include "data/database_error.h"
#include "database_files.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <sqlite3.h>

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::DatabaseFile;
using ketravo::test::PlainConnection;

namespace {

// The default of the time columns, giving Unix seconds as an integer. SQLite reports a default as
// the text of its expression, so this must match the schema character by character, spaces
// included. It must stay above expectedColumns, which uses it while being initialised.
const QString now = QStringLiteral("CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)");

// PRAGMA table_info of every table, as "name|type|notnull|default|pk". Upgraded files
// add columns at the end, so only the set of columns can match, not their order.
const QMap<QString, QStringList> expectedColumns{
    {"notes",
     {"action_items_json|TEXT|1|'[]'|0",
      "audio_deleted_at|INTEGER|0|NULL|0",
      "audio_duration_seconds|REAL|0|NULL|0",
      "audio_retention_enabled|INTEGER|1|1|0",
      "audio_url|TEXT|0|NULL|0",
      "body_text|TEXT|1|''|0",
      "content|TEXT|1|''|0",
      "created_at|INTEGER|1|" + now + "|0",
      "deleted_at|INTEGER|0|NULL|0",
      "error_message|TEXT|0|NULL|0",
      "has_audio|INTEGER|1|0|0",
      "has_audio_file|INTEGER|1|0|0",
      "id|TEXT|1|NULL|1",
      "key_topics_json|TEXT|1|'[]'|0",
      "language|TEXT|0|NULL|0",
      "local_audio_path|TEXT|0|NULL|0",
      "notebook_name|TEXT|0|NULL|0",
      "notebook_uid|TEXT|0|NULL|0",
      "pinned|INTEGER|1|0|0",
      "recorded_at|INTEGER|0|NULL|0",
      "remote_uid|TEXT|0|NULL|0",
      "status|TEXT|1|'draft'|0",
      "summary|TEXT|0|NULL|0",
      "sync_state|TEXT|1|NULL|0",
      "template_slug|TEXT|0|NULL|0",
      "title|TEXT|0|NULL|0",
      "transcript|TEXT|0|NULL|0",
      "transcript_cues_json|TEXT|1|'[]'|0",
      "transcript_cues_playable|INTEGER|1|0|0",
      "transcription_provider|TEXT|0|NULL|0",
      "updated_at|INTEGER|1|" + now + "|0"}},
    {"tasks",
     {"completed_at|INTEGER|0|NULL|0",
      "created_at|INTEGER|1|" + now + "|0",
      "deleted_at|INTEGER|0|NULL|0",
      "due_date|INTEGER|0|NULL|0",
      "due_time|TEXT|0|NULL|0",
      "id|TEXT|1|NULL|1",
      "list_name|TEXT|0|NULL|0",
      "list_uid|TEXT|0|NULL|0",
      "notes|TEXT|0|NULL|0",
      "pinned|INTEGER|1|0|0",
      "position|INTEGER|1|0|0",
      "priority|INTEGER|1|4|0",
      "priority_color|TEXT|1|'#94A3B8'|0",
      "priority_label|TEXT|1|'P4'|0",
      "remote_uid|TEXT|0|NULL|0",
      "status|TEXT|1|'open'|0",
      "subtask_count|INTEGER|1|0|0",
      "sync_state|TEXT|1|NULL|0",
      "tags_json|TEXT|1|'[]'|0",
      "title|TEXT|1|NULL|0",
      "updated_at|INTEGER|1|" + now + "|0"}},
    {"notebooks",
     {"color|TEXT|0|NULL|0", "created_at|INTEGER|1|" + now + "|0", "id|TEXT|1|NULL|1",
      "name|TEXT|1|NULL|0", "remote_uid|TEXT|0|NULL|0", "sync_state|TEXT|1|NULL|0"}},
    {"task_lists",
     {"color|TEXT|0|NULL|0", "created_at|INTEGER|1|" + now + "|0", "id|TEXT|1|NULL|1",
      "name|TEXT|1|NULL|0", "remote_uid|TEXT|0|NULL|0", "sync_state|TEXT|1|NULL|0"}},
    {"templates",
     {"id|TEXT|1|NULL|1", "is_default|INTEGER|1|0|0", "name|TEXT|1|NULL|0",
      "prompt_template|TEXT|1|NULL|0"}},
    {"sync_jobs",
     {"attempts|INTEGER|1|0|0", "created_at|INTEGER|1|" + now + "|0", "id|INTEGER|1|NULL|1",
      "last_error|TEXT|0|NULL|0", "next_attempt_at|INTEGER|1|" + now + "|0",
      "payload_json|TEXT|1|'{}'|0", "status|TEXT|1|NULL|0", "type|TEXT|1|NULL|0"}},
};

// Boolean columns, each with a statement that gives the table a row to test them on.
const QList<std::pair<QString, QString>> booleanColumns{
    {"notes.has_audio", "INSERT INTO notes (id, sync_state) VALUES ('check', 'synced')"},
    {"notes.has_audio_file", {}},
    {"notes.transcript_cues_playable", {}},
    {"notes.audio_retention_enabled", {}},
    {"notes.pinned", {}},
    {"tasks.pinned", "INSERT INTO tasks (id, title, sync_state) VALUES ('check', 'x', 'synced')"},
    {"templates.is_default", "INSERT INTO templates (id, name, prompt_template) "
                             "VALUES ('check', 'x', 'y')"},
};

// Describes the columns of one table in the form used by expectedColumns, sorted so that column
// order plays no part.
QStringList tableColumns(PlainConnection& file, const QString& table)
{
    QStringList columns;
    for (const QString& row : file.rows("PRAGMA table_info('" + table + "')")) {
        // For example, "0|id|TEXT|1|NULL|1" becomes "id|TEXT|1|NULL|1". The position has to go
        // because it differs between new and upgraded files.
        columns.append(row.section('|', 1)); // drop the position
    }
    columns.sort();
    return columns;
}

// Everything a second opening could change: the schema text, the version and every row.
QStringList fileContents(PlainConnection& file)
{
    // The fixed order here and in the row queries below lets two snapshots be compared as plain
    // lists.
    QStringList contents = file.rows("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    contents.append(file.value("PRAGMA user_version"));
    // QMap returns its keys sorted, so the tables come in the same order on each call.
    for (const QString& table : expectedColumns.keys()) {
        contents.append(file.rows("SELECT * FROM " + table + " ORDER BY 1"));
    }
    return contents;
}

// Opens the file the way the application does and closes it again: the database is local, so it is
// destroyed before the caller looks at the file.
void open(const QString& path)
{
    AppDatabase database(path);
    // The query is needed. Failures to open surface at the first query, not in the constructor, so
    // constructing the object alone would not show that the file was opened and upgraded.
    awaitTask(database.count(Query<NotesTable>()));
}

} // namespace

// The tests prepare a file with a fixture, plain SQL or raw bytes, let AppDatabase open it, and
// then look at the outcome. PlainConnection shows what is in the file itself, while typed queries
// show that the kept rows still fit their records.
class TestDatabaseSchema : public QObject
{
    Q_OBJECT

private slots:
    void schemaAfterOpening_data();
    void schemaAfterOpening();
    void upgradeFromVersion1KeepsRows();
    void upgradeFromVersion3KeepsRows();
    void newerFileIsRefused();
    void brokenFileGivesAClearErrorAndStaysAsItWas();
    void temporaryDirectoryIsThePlatformOne();
};

void TestDatabaseSchema::schemaAfterOpening_data()
{
    QTest::addColumn<QString>("fixture");
    // Without a fixture name the load is skipped, and AppDatabase has to create the schema from
    // nothing.
    QTest::newRow("new file") << QString();
    QTest::newRow("version 1") << "version1.sql";
    QTest::newRow("version 3 with notebook_uid") << "version3.sql";
}

void TestDatabaseSchema::schemaAfterOpening()
{
    QFETCH(QString, fixture);
    DatabaseFile file;
    if (!fixture.isEmpty()) {
        file.load(fixture);
    }
    open(file.path());

    PlainConnection plain(file.path());
    QCOMPARE(plain.value("PRAGMA user_version"), "5");
    // WAL mode is recorded in the database file, so another connection sees it as well.
    QCOMPARE(plain.value("PRAGMA journal_mode"), "wal");
    // The filter hides SQLite's own entries, such as automatic indexes and the sequence table.
    // Sorting is by name alone, which is why indexes stand between the tables.
    QCOMPARE(plain.rows("SELECT type || ' ' || name FROM sqlite_master "
                        "WHERE name NOT LIKE 'sqlite_%' ORDER BY name"),
             QStringList({"table notebooks", "table notes", "index notes_active_order",
                          "index notes_remote_uid", "table sync_jobs", "index sync_jobs_claim",
                          "table task_lists", "table tasks", "index tasks_remote_uid",
                          "table templates"}));
    for (auto table = expectedColumns.cbegin(); table != expectedColumns.cend(); ++table) {
        QStringList expected = table.value();
        // The lists above are in reading order, not in string order: '_' sorts before '|', so
        // "has_audio_file|..." comes before "has_audio|...". Without this sort the comparison
        // would fail on equal sets.
        expected.sort();
        QCOMPARE(tableColumns(plain, table.key()), expected);
    }
    QVERIFY(plain.value("SELECT sql FROM sqlite_master WHERE name = 'sync_jobs'")
                .contains("AUTOINCREMENT"));

    for (const auto& [column, makeRow] : booleanColumns) {
        if (!makeRow.isEmpty()) {
            // An UPDATE that matches no row succeeds without testing any constraint, so the row
            // must exist first. Later columns of the same table have no statement and reuse the
            // row, which makes the order of booleanColumns matter.
            plain.execute(makeRow);
        }
        // "notes.has_audio" is split into the table "notes" and the column "has_audio".
        const QString table = column.section('.', 0, 0);
        const QString name = column.section('.', 1);
        try {
            // An INTEGER column takes 2 readily, so only a CHECK constraint can refuse it.
            plain.execute("UPDATE " + table + " SET " + name + " = 2 WHERE id = 'check'");
            QFAIL(qPrintable(column + " accepts 2"));
        } catch (const SqliteError& error) {
            // This is an extended result code, so a violation of another kind, such as NOT NULL,
            // does not pass for the expected one.
            QCOMPARE(error.code(), SQLITE_CONSTRAINT_CHECK);
        }
    }
    // Takes the check rows out again, so they are not part of the snapshot that follows.
    plain.execute("DELETE FROM notes WHERE id = 'check'; DELETE FROM tasks WHERE id = 'check'; "
                  "DELETE FROM templates WHERE id = 'check'");

    // Opening a file that is already at version 5 must change nothing. The snapshot is taken after
    // the first opening and compared after the second.
    const QStringList before = fileContents(plain);
    open(file.path());
    QCOMPARE(fileContents(plain), before);
}

void TestDatabaseSchema::upgradeFromVersion1KeepsRows()
{
    DatabaseFile file;
    file.load("version1.sql");
    AppDatabase database(file.path());

    // Sorted by id, so that notes[0] is known to be "n1".
    const auto notes = awaitTask(database.select(Query<NotesTable>().orderBy(NotesTable::id)));
    QCOMPARE(notes.size(), 2u);
    // Fields not assigned here must come back as in a default-constructed Note, whether the old
    // file lacked the column or held no value in it.
    Note standup;
    standup.id = "n1";
    standup.remoteUid = "srv-1";
    standup.title = "Standup";
    standup.content = "<p>Hello</p>";
    standup.bodyText = "Hello";
    standup.actionItemsJson = "[]";
    standup.keyTopicsJson = "[]";
    standup.status = "ready";
    standup.hasAudio = true;
    standup.transcriptCuesJson = "[]";
    standup.audioRetentionEnabled = true;
    standup.localAudioPath = "/tmp/standup.m4a";
    standup.audioDurationSeconds = 61.5;
    standup.recordedAt = QDateTime::fromSecsSinceEpoch(1700000000);
    standup.createdAt = QDateTime::fromSecsSinceEpoch(1700000000);
    standup.updatedAt = QDateTime::fromSecsSinceEpoch(1700000100);
    standup.syncState = NoteSyncState::synced;
    QCOMPARE(notes[0], standup);
    // This note carries a deletion time and is still returned: the upgrade keeps such rows, and a
    // query without a filter does not hide them.
    QCOMPARE(notes[1].deletedAt, QDateTime::fromSecsSinceEpoch(1700000200));
    QCOMPARE(notes[1].syncState, NoteSyncState::pendingPush);

    // The query needs the table to exist, and the upgrade must not have put rows into it.
    QCOMPARE(awaitTask(database.count(Query<TasksTable>())), 0);
    const auto templates = awaitTask(database.select(Query<TemplatesTable>()));
    QCOMPARE(templates.size(), 1u);
    QCOMPARE(templates[0], (Template{"t-meeting", "Meeting", "Summarise the meeting.", true}));
    const auto jobs = awaitTask(database.select(Query<SyncJobsTable>()));
    QCOMPARE(jobs.size(), 1u);
    QCOMPARE(jobs[0].payloadJson, R"({"noteId":"n2"})");

    // The job number sequence carries on from the old file.
    const qint64 next = awaitTask(
        database.insert(SyncJobsCompanion::insert(JobType::pullNotes, JobStatus::pending)));
    QCOMPARE(next, 2);
}

void TestDatabaseSchema::upgradeFromVersion3KeepsRows()
{
    DatabaseFile file;
    file.load("version3.sql");
    AppDatabase database(file.path());

    const auto note = awaitTask(database.selectOne(Query<NotesTable>()));
    QVERIFY(note);
    QCOMPARE(note->notebookUid, "nb-srv-7");
    // The note keeps its notebook_uid but gets no name. The notebooks table is empty after the
    // upgrade, as checked at the end, so the reference alone creates neither a name nor a
    // notebook.
    QCOMPARE(note->notebookName, std::nullopt);
    QVERIFY(note->pinned);
    QCOMPARE(note->content, "<p>In a notebook</p>");

    const auto task = awaitTask(database.selectOne(Query<TasksTable>()));
    QVERIFY(task);
    QCOMPARE(task->title, "Send minutes");
    QCOMPARE(task->priority, 1);
    QCOMPARE(task->priorityColor, "#EF4444");
    QCOMPARE(task->dueDate, QDateTime::fromSecsSinceEpoch(1700086400));
    QVERIFY(task->pinned);
    QCOMPARE(task->syncState, TaskSyncState::pendingPush);

    const auto job = awaitTask(database.selectOne(Query<SyncJobsTable>()));
    QVERIFY(job);
    // A failed job keeps its status, attempt count and error text; the upgrade does not reset it
    // for another try.
    QCOMPARE(job->status, JobStatus::failed);
    QCOMPARE(job->attempts, 5);
    QCOMPARE(job->lastError, "HTTP 500");
    QCOMPARE(awaitTask(database.count(Query<NotebooksTable>())), 0);
}

void TestDatabaseSchema::newerFileIsRefused()
{
    DatabaseFile file;
    {
        // The inner block closes this connection before AppDatabase opens the file.
        PlainConnection plain(file.path());
        // Version 6 is one above the current 5. The table shares only its name and its id column
        // with the real one, so changes made by mistake would show.
        plain.execute("CREATE TABLE notes (id TEXT PRIMARY KEY, shape TEXT); "
                      "INSERT INTO notes VALUES ('n1', 'future'); PRAGMA user_version = 6");
    }
    // Stands outside the try block because the refusal is expected from the first query, not from
    // the constructor.
    AppDatabase database(file.path());
    try {
        awaitTask(database.count(Query<NotesTable>()));
        QFAIL("a version-6 file was opened");
    } catch (const DatabaseError& error) {
        QVERIFY2(error.message().contains("schema version 6"), error.what());
    }

    PlainConnection plain(file.path());
    QCOMPARE(plain.value("PRAGMA user_version"), "6");
    // "delete" is SQLite's default journal mode. Finding it unchanged shows that the file was
    // refused before the switch to WAL, which would have written to it.
    QCOMPARE(plain.value("PRAGMA journal_mode"), "delete");
    // Only the table and the index SQLite makes for its text primary key are there, so no part of
    // the version-5 schema was added.
    QCOMPARE(plain.rows("SELECT name FROM sqlite_master"),
             QStringList({"notes", "sqlite_autoindex_notes_1"}));
    QCOMPARE(plain.rows("SELECT * FROM notes"), QStringList({"n1|future"}));
}

void TestDatabaseSchema::brokenFileGivesAClearErrorAndStaysAsItWas()
{
    DatabaseFile file;
    // 22 bytes repeated 400 times make 8800, well beyond the 100-byte SQLite header, so the file
    // is rejected for its content and not for being too short.
    const QByteArray garbage = QByteArray("not a database at all\n").repeated(400);
    {
        // Leaving the block closes the file and writes out its buffer before the database opens
        // it.
        QFile broken(file.path());
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(garbage);
    }
    AppDatabase database(file.path());
    // Every query reports it, not only the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            awaitTask(database.count(Query<NotesTable>()));
            QFAIL("a broken file was opened");
        } catch (const SqliteError& error) {
            QCOMPARE(error.primaryCode(), SQLITE_NOTADB);
        }
    }
    QFile broken(file.path());
    QVERIFY(broken.open(QIODevice::ReadOnly));
    // Compared byte for byte: the file must not be replaced by a fresh database or have anything
    // written to it.
    QCOMPARE(broken.readAll(), garbage);
}

void TestDatabaseSchema::temporaryDirectoryIsThePlatformOne()
{
    DatabaseFile file;
    // sqlite3_temp_directory is a variable of the SQLite library shared by the whole process.
    // Opening a database first lets this test also pass when it is run alone.
    open(file.path());
    QCOMPARE(QString::fromUtf8(sqlite3_temp_directory),
             QStandardPaths::writableLocation(QStandardPaths::TempLocation));
}

QTEST_GUILESS_MAIN(TestDatabaseSchema)
#include "test_database_schema.moc"
