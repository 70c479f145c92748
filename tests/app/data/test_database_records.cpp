// Records as stored and read back: column defaults, date-times, text forms, partial
// updates applied to records, and stored values that do not fit their record.

#include "await_task.h"
#include "data/app_database.h"
#include "data/database_error.h"
#include "database_files.h"
#include "record_printing.h"

#include <QTest>

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::DatabaseFile;
using ketravo::test::PlainConnection;

namespace {

// The bounds are whole seconds read before and after the inserts, and both ends count, because an
// insert may run in the same second as either reading. The range check drops milliseconds, so the
// remainder check is needed to catch a fraction: 1700000000250 % 1000 is 250 and fails.
bool isCurrentSecond(const QDateTime& value, qint64 before, qint64 after)
{
    return value.toSecsSinceEpoch() >= before && value.toSecsSinceEpoch() <= after &&
           value.toMSecsSinceEpoch() % 1000 == 0;
}

// Whole seconds, so a stored time that was rounded down cannot seem earlier than a reading taken
// just before it.
qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Turns the table name of a data row into a typed query. The rows are dropped, since only the
// exception matters: it passes through co_await to whoever awaits this task. Both parameters are
// references and must outlive the task, so the caller awaits it in the same statement.
QCoro::Task<void> readWholeTable(AppDatabase& database, const QString& table)
{
    if (table == "notes") {
        co_await database.select(Query<NotesTable>());
    } else if (table == "tasks") {
        co_await database.select(Query<TasksTable>());
    } else if (table == "notebooks") {
        co_await database.select(Query<NotebooksTable>());
    } else if (table == "task_lists") {
        co_await database.select(Query<TaskListsTable>());
    } else if (table == "sync_jobs") {
        co_await database.select(Query<SyncJobsTable>());
    } else {
        // A wrong name is a mistake in the test data, so it ends the program instead of passing
        // for a read that succeeded. The templates table has no branch and would end here too.
        qFatal("no such table");
    }
}

} // namespace

// The tests that use storage each make their own DatabaseFile and AppDatabase, so they share no
// rows and do not depend on their order. Qt Test calls a slot ending in _data before its namesake,
// which then runs once for each row added there.
class TestDatabaseRecords : public QObject
{
    Q_OBJECT

private slots:
    void minimalInsertsTakeTheColumnDefaults();
    void dateTimesAreStoredAsWholeSecondsRoundedDown_data();
    void dateTimesAreStoredAsWholeSecondsRoundedDown();
    void invalidDateTimeIsRefused();
    void unreadableStoredValueFailsTheRead_data();
    void unreadableStoredValueFailsTheRead();
    void copyWithReplacesOnlyPresentFields();
    void textFormListsEveryField();
};

void TestDatabaseRecords::minimalInsertsTakeTheColumnDefaults()
{
    // Declared before the database, so the database is destroyed first, while the file object
    // still exists.
    DatabaseFile file;
    AppDatabase database(file.path());
    const qint64 before = nowSeconds();
    awaitTask(database.insert(NotesCompanion::insert("n1", NoteSyncState::pendingPush)));
    awaitTask(
        database.insert(TasksCompanion::insert("t1", "Call back", TaskSyncState::pendingPush)));
    awaitTask(
        database.insert(NotebooksCompanion::insert("nb1", "Work", NotebookSyncState::synced)));
    awaitTask(database.insert(TaskListsCompanion::insert("l1", "Home", TaskListSyncState::synced)));
    awaitTask(database.insert(TemplatesCompanion::insert("tp1", "Plain", "Summarise.")));
    // The job number is given out by the database, so it is kept for the comparison at the end.
    const qint64 jobId = awaitTask(
        database.insert(SyncJobsCompanion::insert(JobType::pullNotes, JobStatus::pending)));
    const qint64 after = nowSeconds();

    // Each table holds one row here, so selectOne needs no filter to find the right one.
    const Note note = *awaitTask(database.selectOne(Query<NotesTable>()));
    QVERIFY(isCurrentSecond(note.createdAt, before, after));
    // Both times come from one insert, so they must agree even if the clock moves on to the next
    // second between two inserts.
    QCOMPARE(note.updatedAt, note.createdAt);
    // Fields not assigned below keep the values of a default-constructed Note, so comparing whole
    // records checks those columns too. The times cannot be known beforehand; they are copied from
    // the row after the range check above.
    Note expectedNote;
    expectedNote.id = "n1";
    expectedNote.actionItemsJson = "[]";
    expectedNote.keyTopicsJson = "[]";
    expectedNote.status = "draft";
    expectedNote.transcriptCuesJson = "[]";
    expectedNote.audioRetentionEnabled = true;
    expectedNote.createdAt = note.createdAt;
    expectedNote.updatedAt = note.createdAt;
    expectedNote.syncState = NoteSyncState::pendingPush;
    QCOMPARE(note, expectedNote);

    const Task task = *awaitTask(database.selectOne(Query<TasksTable>()));
    QVERIFY(isCurrentSecond(task.createdAt, before, after));
    Task expectedTask;
    expectedTask.id = "t1";
    expectedTask.title = "Call back";
    // Number, label and colour of the priority are three columns with separate defaults, so each
    // one is checked.
    expectedTask.priority = 4;
    expectedTask.priorityLabel = "P4";
    expectedTask.priorityColor = "#94A3B8";
    expectedTask.status = "open";
    expectedTask.tagsJson = "[]";
    expectedTask.createdAt = task.createdAt;
    expectedTask.updatedAt = task.createdAt;
    expectedTask.syncState = TaskSyncState::pendingPush;
    QCOMPARE(task, expectedTask);

    const Notebook notebook = *awaitTask(database.selectOne(Query<NotebooksTable>()));
    QVERIFY(isCurrentSecond(notebook.createdAt, before, after));
    // The extra parentheses stop the preprocessor from taking the commas inside the braces as
    // separators between macro arguments.
    QCOMPARE(notebook, (Notebook{"nb1", std::nullopt, "Work", std::nullopt, notebook.createdAt,
                                 NotebookSyncState::synced}));

    const TaskList list = *awaitTask(database.selectOne(Query<TaskListsTable>()));
    QVERIFY(isCurrentSecond(list.createdAt, before, after));
    QCOMPARE(list, (TaskList{"l1", std::nullopt, "Home", std::nullopt, list.createdAt,
                             TaskListSyncState::synced}));

    QCOMPARE(*awaitTask(database.selectOne(Query<TemplatesTable>())),
             (Template{"tp1", "Plain", "Summarise.", false}));

    const SyncJob job = *awaitTask(database.selectOne(Query<SyncJobsTable>()));
    QVERIFY(isCurrentSecond(job.createdAt, before, after));
    // The creation time stands here twice: next_attempt_at and created_at get the same second in
    // one insert.
    QCOMPARE(job, (SyncJob{jobId, JobType::pullNotes, "{}", JobStatus::pending, 0, std::nullopt,
                           job.createdAt, job.createdAt}));
}

void TestDatabaseRecords::dateTimesAreStoredAsWholeSecondsRoundedDown_data()
{
    QTest::addColumn<QDateTime>("written");
    QTest::addColumn<qint64>("storedSeconds");
    // Rounding to the nearest second would give 1700000001 here.
    QTest::newRow("999 ms past a second")
        << QDateTime::fromMSecsSinceEpoch(1'700'000'000'999) << qint64(1'700'000'000);
    QTest::newRow("a whole second")
        << QDateTime::fromSecsSinceEpoch(1'700'000'000) << qint64(1'700'000'000);
    // Tells rounding down from cutting off: -0.5 seconds rounds down to -1, while dropping the
    // fraction would give 0.
    QTest::newRow("500 ms before the epoch") << QDateTime::fromMSecsSinceEpoch(-500) << qint64(-1);
    QTest::newRow("written in UTC")
        << QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, Qt::UTC) << qint64(1'700'000'000);
}

void TestDatabaseRecords::dateTimesAreStoredAsWholeSecondsRoundedDown()
{
    QFETCH(QDateTime, written);
    QFETCH(qint64, storedSeconds);
    DatabaseFile file;
    AppDatabase database(file.path());
    awaitTask(database.insert(
        NotesCompanion::insert("n1", NoteSyncState::synced, {.recordedAt = written})));

    // A second connection reads the raw column, so the stored number is checked without the
    // conversion AppDatabase applies on reading.
    QCOMPARE(PlainConnection(file.path()).value("SELECT recorded_at FROM notes"),
             QString::number(storedSeconds));
    const QDateTime read = *awaitTask(database.selectOne(Query<NotesTable>()))->recordedAt;
    // Compared in milliseconds to show that the fraction is gone: 1700000000999 comes back as
    // 1700000000000, and -500 as -1000.
    QCOMPARE(read.toMSecsSinceEpoch(), storedSeconds * 1000);
    // The date-time comes back in UTC even for the rows written in local time, which is what the
    // Qt factory functions use when no time spec is given.
    QCOMPARE(read.timeSpec(), Qt::UTC);
}

void TestDatabaseRecords::invalidDateTimeIsRefused()
{
    DatabaseFile file;
    AppDatabase database(file.path());
    try {
        // A default-constructed QDateTime is invalid. Passing it differs from leaving the field
        // out, which would let the column take its default.
        awaitTask(database.insert(
            NotesCompanion::insert("n1", NoteSyncState::synced, {.updatedAt = QDateTime()})));
        QFAIL("an invalid date-time was stored");
    } catch (const StoredValueError& error) {
        QCOMPARE(error.message(),
                 "table notes, column updated_at: an invalid date-time cannot be stored");
    }
    // The refused insert must leave no row behind.
    QCOMPARE(awaitTask(database.count(Query<NotesTable>())), 0);
}

void TestDatabaseRecords::unreadableStoredValueFailsTheRead_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("tamper");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown note sync state")
        << "notes"
        << "UPDATE notes SET sync_state = 'merged' WHERE id = 'b'"
        << R"(table notes, column sync_state: "merged" is not a NoteSyncState name)";
    QTest::newRow("unknown task sync state")
        << "tasks"
        << "UPDATE tasks SET sync_state = 'archived' WHERE id = 'b'"
        << R"(table tasks, column sync_state: "archived" is not a TaskSyncState name)";
    // A name that belongs to another table's states is no better than an unknown one: names are
    // checked against the column's own enumeration.
    QTest::newRow("note state in a notebook")
        << "notebooks"
        << "UPDATE notebooks SET sync_state = 'localOnly' WHERE id = 'b'"
        << R"(table notebooks, column sync_state: "localOnly" is not a NotebookSyncState name)";
    QTest::newRow("unknown task list sync state")
        << "task_lists"
        << "UPDATE task_lists SET sync_state = 'conflict' WHERE id = 'b'"
        << R"(table task_lists, column sync_state: "conflict" is not a TaskListSyncState name)";
    QTest::newRow("unknown job type")
        << "sync_jobs"
        << "UPDATE sync_jobs SET type = 'pushComment' WHERE id = 2"
        << R"(table sync_jobs, column type: "pushComment" is not a JobType name)";
    // Names are matched with regard to case.
    QTest::newRow("job status in another case")
        << "sync_jobs"
        << "UPDATE sync_jobs SET status = 'Pending' WHERE id = 2"
        << R"(table sync_jobs, column status: "Pending" is not a JobStatus name)";
    // SQLite keeps text that does not look like a number as text, even in an INTEGER column, so
    // the update succeeds and only the read can notice.
    QTest::newRow("text in an integer column")
        << "tasks"
        << "UPDATE tasks SET priority = 'high' WHERE id = 'b'"
        << R"(table tasks, column priority: expected an integer, found the text "high")";
    QTest::newRow("text in a date-time column")
        << "notes"
        << "UPDATE notes SET created_at = '2024-05-01' WHERE id = 'b'"
        << R"(table notes, column created_at: expected whole Unix seconds, found the text "2024-05-01")";
    // The fraction matters: SQLite would turn 1.0 into the integer 1 in this column, but 1.5 stays
    // a real.
    QTest::newRow("fraction in an integer column")
        << "tasks"
        << "UPDATE tasks SET position = 1.5 WHERE id = 'b'"
        << R"(table tasks, column position: expected an integer, found the real 1.5)";
    QTest::newRow("blob as an enumeration")
        << "sync_jobs"
        << "UPDATE sync_jobs SET status = x'00' WHERE id = 2"
        << R"(table sync_jobs, column status: expected a name, found a blob)";
}

void TestDatabaseRecords::unreadableStoredValueFailsTheRead()
{
    QFETCH(QString, table);
    QFETCH(QString, tamper);
    QFETCH(QString, message);
    DatabaseFile file;
    AppDatabase database(file.path());
    // The five tables are filled alike, whichever one is tested. The damaged row is the second of
    // three, 'b' or job number 2, so readable rows stand on both sides of it.
    for (const QString id : {"a", "b", "c"}) {
        awaitTask(database.insert(NotesCompanion::insert(id, NoteSyncState::synced)));
        awaitTask(database.insert(TasksCompanion::insert(id, "x", TaskSyncState::synced)));
        awaitTask(database.insert(NotebooksCompanion::insert(id, "x", NotebookSyncState::synced)));
        awaitTask(database.insert(TaskListsCompanion::insert(id, "x", TaskListSyncState::synced)));
        awaitTask(database.insert(SyncJobsCompanion::insert(JobType::pushNote, JobStatus::done)));
    }
    // The connection is a temporary and is gone by the end of this statement, before the read
    // starts.
    PlainConnection(file.path()).execute(tamper);

    // The whole read fails: the readable rows are not handed out without the broken one.
    try {
        awaitTask(readWholeTable(database, table));
        QFAIL("the table was read");
    } catch (const StoredValueError& error) {
        QCOMPARE(error.message(), message);
    }
}

void TestDatabaseRecords::copyWithReplacesOnlyPresentFields()
{
    const Notebook original{"nb1",
                            "srv-1",
                            "Work",
                            "#ff0000",
                            QDateTime::fromSecsSinceEpoch(1'700'000'000),
                            NotebookSyncState::synced};
    // A field given as null differs from a field left out: color is present and cleared, while the
    // name and remote id are absent and keep their values.
    const Notebook copy =
        original.copyWith({.color = std::nullopt, .syncState = NotebookSyncState::pendingPush});
    QCOMPARE(copy, (Notebook{"nb1", "srv-1", "Work", std::nullopt, original.createdAt,
                             NotebookSyncState::pendingPush}));
    QCOMPARE(original.copyWith({}), original);
    QVERIFY(copy != original);
}

void TestDatabaseRecords::textFormListsEveryField()
{
    // Covers the cases of the text form: enumerations by name, a payload with its own quotes
    // printed as it is, and an empty optional as null.
    const SyncJob job{7,
                      JobType::uploadAudio,
                      R"({"noteId":"n1"})",
                      JobStatus::failed,
                      5,
                      std::nullopt,
                      QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC).toLocalTime(),
                      QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC).toLocalTime()};
    // Both times are the same instant, so one string serves for both. Making it from the record
    // keeps the test independent of the machine's time zone.
    const QString time = job.createdAt.toString(Qt::ISODate);
    QCOMPARE(job.toString(),
             R"(SyncJob(id: 7, type: uploadAudio, payloadJson: {"noteId":"n1"}, status: failed, )"
             "attempts: 5, lastError: null, nextAttemptAt: " +
                 time + ", createdAt: " + time + ")");
    // An empty Note has no text containing a colon and a space, so the count equals the number of
    // fields. A new field must raise it.
    QCOMPARE(Note().toString().count(": "), 31);
}

// Provides a QCoreApplication without a GUI. The include below is needed because the Q_OBJECT
// class is defined in a source file.
QTEST_GUILESS_MAIN(TestDatabaseRecords)
#include "test_database_records.moc"
