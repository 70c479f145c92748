// Typed statements, transactions, change notifications and watches on one connection,
// and what happens to queued work when the database object goes away.

#include "await_task.h"
#include "data/app_database.h"
#include "data/database_error.h"
#include "data/table_watch.h"
#include "database_files.h"
#include "log_capture.h"
#include "record_printing.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>
#include <sqlite3.h>

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::DatabaseFile;
using ketravo::test::PlainConnection;

using Operation = std::function<QCoro::Task<void>(AppDatabase&)>;
// Stands at global scope, outside the unnamed namespace, as the macro requires, and lets the data
// table hold Operation values.
Q_DECLARE_METATYPE(Operation)

namespace {

// Small numbers stand for moments, so the order the tests expect can be read from them.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds);
}

// Keeps the order of the rows, so comparing ids also checks the sorting.
QStringList ids(const std::vector<Note>& notes)
{
    QStringList result;
    for (const Note& note : notes) {
        result.append(note.id);
    }
    return result;
}

// The id and the companion are taken by value, so the coroutine keeps its own copies while it is
// suspended. The database is a reference and has to outlive the task.
QCoro::Task<void> insertNote(AppDatabase& database, QString id, NotesCompanion rest = {})
{
    co_await database.insert(NotesCompanion::insert(std::move(id), NoteSyncState::synced, rest));
}

// Runs the event loop until `done` holds, or fails the test after a few seconds.
bool spinUntil(const std::function<bool()>& done)
{
    // Returns false after 5000 ms and does not fail anything itself, so each call has to stand
    // inside a QVERIFY.
    return QTest::qWaitFor(done, 5000);
}

// Lets everything the database thread has queued for this thread arrive: a reload a
// watch started is answered before a later read, and may start one more reload, so
// two reads in a row leave nothing pending.
void settle(AppDatabase& database)
{
    for (int round = 0; round < 2; ++round) {
        awaitTask(database.count(Query<NotesTable>()));
    }
}

// One row in each table that clearAllUserData empties.
void fillEveryUserTable(AppDatabase& database)
{
    // Exactly one row per table: clearAllUserDataIsAllOrNothing expects a count of 1 in each of
    // them afterwards.
    awaitTask(insertNote(database, "n1"));
    awaitTask(database.insert(TasksCompanion::insert("t1", "x", TaskSyncState::synced)));
    awaitTask(database.insert(NotebooksCompanion::insert("nb1", "x", NotebookSyncState::synced)));
    awaitTask(database.insert(TaskListsCompanion::insert("l1", "x", TaskListSyncState::synced)));
    awaitTask(database.insert(SyncJobsCompanion::insert(JobType::pushNote, JobStatus::pending)));
}

} // namespace

// Each test makes its own DatabaseFile, so none depends on what another left behind. The file is
// declared before the database, which means that the database closes before the temporary
// directory is removed.
class TestDatabaseOperations : public QObject
{
    Q_OBJECT

private slots:
    void selectFiltersSortsAndLimits();
    void updateWritesOnlyPresentColumns();
    void upsertInsertsThenUpdatesOnlyPresentColumns();
    void deleteWhereRemovesMatchingRows();
    void jobNumbersAreNeverReused();
    void failedTransactionLeavesNothing();
    void writesNotifyTheirTables_data();
    void writesNotifyTheirTables();
    void clearAllUserDataKeepsTemplates();
    void clearAllUserDataIsAllOrNothing();
    void watchFollowsItsTables();
    void watchKeepsItsValueWhenAReloadFails();
    void watchMayGoWhileItsQueryRuns();
    void queuedWorkCompletesWhenTheDatabaseGoes();
};

void TestDatabaseOperations::selectFiltersSortsAndLimits()
{
    DatabaseFile file;
    AppDatabase database(file.path());
    awaitTask(insertNote(database, "old", {.updatedAt = at(100)}));
    awaitTask(insertNote(database, "new", {.updatedAt = at(300)}));
    awaitTask(insertNote(database, "mid", {.updatedAt = at(200), .pinned = true}));
    // Deleted, yet with the newest update time: if the filter on deletedAt failed, this row would
    // come first in the descending list.
    awaitTask(insertNote(database, "gone", {.updatedAt = at(400), .deletedAt = at(400)}));

    // The query is const, so where, orderBy and limit cannot change it; each returns an extended
    // query, and active can serve as the base for several checks.
    const auto active = Query<NotesTable>().where(NotesTable::deletedAt.isNull());
    QCOMPARE(ids(awaitTask(
                 database.select(active.orderBy(NotesTable::updatedAt, SortOrder::descending)))),
             QStringList({"new", "mid", "old"}));
    // The pinned "mid" comes first, then the unpinned rows by id: gone, new, old. The limit
    // applies after sorting and leaves mid and gone. Without a filter on deletedAt the deleted row
    // counts as well.
    QCOMPARE(ids(awaitTask(database.select(Query<NotesTable>()
                                               .orderBy(NotesTable::pinned, SortOrder::descending)
                                               .orderBy(NotesTable::id)
                                               .limit(2)))),
             QStringList({"mid", "gone"}));
    // A second where narrows the first. The time condition admits mid and new, the id condition
    // adds old, and gone stays out because active already excludes it.
    QCOMPARE(ids(awaitTask(database.select(
                 active.where(NotesTable::updatedAt >= at(200) || NotesTable::id == "old")
                     .orderBy(NotesTable::id)))),
             QStringList({"mid", "new", "old"}));
    // An id without a row is simply not matched, and the order of the list given to isIn has no
    // effect on the result.
    QCOMPARE(ids(awaitTask(database.select(Query<NotesTable>()
                                               .where(NotesTable::id.isIn({"gone", "old", "none"}))
                                               .orderBy(NotesTable::id)))),
             QStringList({"gone", "old"}));
    QCOMPARE(awaitTask(database.count(active)), 3);
    // Of the three active rows only mid is pinned, which leaves two.
    QCOMPARE(awaitTask(database.count(active.where(!(NotesTable::pinned == true)))), 2);
    // Several rows match and selectOne gives the first in sort order. Ascending is the default, so
    // with old (100) excluded, mid (200) comes before new (300).
    QCOMPARE(awaitTask(database.selectOne(
                           active.orderBy(NotesTable::updatedAt).where(NotesTable::id != "old")))
                 ->id,
             "mid");
    // No match gives an empty optional and not an error.
    QCOMPARE(awaitTask(database.selectOne(active.where(NotesTable::id == "gone"))), std::nullopt);
}

void TestDatabaseOperations::updateWritesOnlyPresentColumns()
{
    DatabaseFile file;
    AppDatabase database(file.path());
    awaitTask(
        insertNote(database, "n1", {.title = QString("Title"), .content = QString("<p>x</p>")}));
    awaitTask(insertNote(database, "n2", {.title = QString("Other")}));

    // A field set to nullopt counts as present and writes NULL, while a field that is not named is
    // left alone. So the title of n1 is cleared and its content stays "<p>x</p>".
    const qint64 changed = awaitTask(database.update(
        NotesTable::id == "n1",
        NotesCompanion{.title = std::nullopt, .syncState = NoteSyncState::pendingPush}));
    QCOMPARE(changed, 1);
    const Note n1 =
        *awaitTask(database.selectOne(Query<NotesTable>().where(NotesTable::id == "n1")));
    QCOMPARE(n1.title, std::nullopt);
    QCOMPARE(n1.content, "<p>x</p>");
    QCOMPARE(n1.syncState, NoteSyncState::pendingPush);
    const Note n2 =
        *awaitTask(database.selectOne(Query<NotesTable>().where(NotesTable::id == "n2")));
    // The second note shows that the condition limits the update to n1.
    QCOMPARE(n2.title, "Other");
    QCOMPARE(n2.syncState, NoteSyncState::synced);

    // An update that matches no row reports 0 and does not throw.
    QCOMPARE(awaitTask(database.update(NotesTable::id == "none", NotesCompanion{.pinned = true})),
             0);
}

void TestDatabaseOperations::upsertInsertsThenUpdatesOnlyPresentColumns()
{
    DatabaseFile file;
    AppDatabase database(file.path());
    awaitTask(database.upsert(NotesCompanion::insert(
        "n1", NoteSyncState::pendingPush,
        {.title = QString("First"), .content = QString("<p>local body</p>"), .pinned = true})));
    // The same id again, this time without content and pinned. Both must keep the values of the
    // first call; replacing the whole row would lose the local body.
    awaitTask(database.upsert(NotesCompanion::insert(
        "n1", NoteSyncState::synced, {.remoteUid = QString("srv-1"), .title = QString("Second")})));

    const auto notes = awaitTask(database.select(Query<NotesTable>()));
    QCOMPARE(notes.size(), 1u);
    QCOMPARE(notes[0].title, "Second");
    QCOMPARE(notes[0].remoteUid, "srv-1");
    QCOMPARE(notes[0].content, "<p>local body</p>");
    QVERIFY(notes[0].pinned);
    QCOMPARE(notes[0].syncState, NoteSyncState::synced);
}

void TestDatabaseOperations::deleteWhereRemovesMatchingRows()
{
    DatabaseFile file;
    AppDatabase database(file.path());
    for (const auto status : {JobStatus::done, JobStatus::failed, JobStatus::pending}) {
        awaitTask(database.insert(SyncJobsCompanion::insert(JobType::pushNote, status)));
    }
    // Returns the number of rows removed: done and failed go, pending stays.
    QCOMPARE(awaitTask(database.deleteWhere(
                 SyncJobsTable::status.isIn({JobStatus::done, JobStatus::failed}))),
             2);
    const auto left = awaitTask(database.select(Query<SyncJobsTable>()));
    QCOMPARE(left.size(), 1u);
    QCOMPARE(left[0].status, JobStatus::pending);
}

void TestDatabaseOperations::jobNumbersAreNeverReused()
{
    DatabaseFile file;
    AppDatabase database(file.path());
    const auto job = SyncJobsCompanion::insert(JobType::pullTasks, JobStatus::pending);
    // The insert returns the number given to the job, counted from 1 in a new file.
    QCOMPARE(awaitTask(database.insert(job)), 1);
    QCOMPARE(awaitTask(database.insert(job)), 2);
    awaitTask(database.clearAllUserData());
    // The table is empty again but counting goes on at 3. A plain SQLite rowid would start over at
    // 1, and a number remembered from before the clearing could then mean a different job.
    QCOMPARE(awaitTask(database.insert(job)), 3);
}

void TestDatabaseOperations::failedTransactionLeavesNothing()
{
    DatabaseFile file;
    AppDatabase database(file.path());
    // Set up before the transaction so that it would also record a signal sent for work that is
    // later rolled back.
    QSignalSpy changes(&database, &AppDatabase::tablesChanged);
    try {
        awaitTask(database.transaction([](DatabaseSession& session) {
            session.insert(NotesCompanion::insert("n1", NoteSyncState::pendingPush));
            session.insert(SyncJobsCompanion::insert(JobType::pushNote, JobStatus::pending));
            // Same primary key: the second insert fails.
            session.insert(NotesCompanion::insert("n1", NoteSyncState::pendingPush));
        }));
        QFAIL("the transaction committed");
    } catch (const SqliteError& error) {
        // Compares the primary code because SQLite's extended codes go on to tell the kinds of
        // constraint apart.
        QCOMPARE(error.primaryCode(), SQLITE_CONSTRAINT);
    }
    // The first note and the job were inserted without error before the failure, so both counts
    // being 0 shows that the rollback took them back.
    QCOMPARE(awaitTask(database.count(Query<NotesTable>())), 0);
    QCOMPARE(awaitTask(database.count(Query<SyncJobsTable>())), 0);
    QCOMPARE(changes.count(), 0);
}

void TestDatabaseOperations::writesNotifyTheirTables_data()
{
    QTest::addColumn<Operation>("operation");
    // One entry per expected signal, each holding the bits of the tables in that signal. An empty
    // list means that no signal may come.
    QTest::addColumn<QList<int>>("notified");

    QTest::newRow("insert") << Operation([](AppDatabase& database) -> QCoro::Task<void> {
        co_await database.insert(TasksCompanion::insert("t9", "New", TaskSyncState::pendingPush));
    }) << QList<int>{int(TableId::tasks)};
    QTest::newRow("update of a row") << Operation([](AppDatabase& database) -> QCoro::Task<void> {
        co_await database.update(NotesTable::id == "n1", NotesCompanion{.pinned = true});
    }) << QList<int>{int(TableId::notes)};
    // The statement runs without error but changes no row, so there is nothing to report.
    QTest::newRow("update of no row") << Operation([](AppDatabase& database) -> QCoro::Task<void> {
        co_await database.update(NotesTable::id == "none", NotesCompanion{.pinned = true});
    }) << QList<int>{};
    QTest::newRow("transaction over two tables")
        << Operation([](AppDatabase& database) -> QCoro::Task<void> {
               // Both tables arrive in one signal with their bits combined, not in one signal per
               // statement.
               co_await database.transaction([](DatabaseSession& session) {
                   session.update(NotesTable::id == "n1",
                                  NotesCompanion{.syncState = NoteSyncState::pendingPush});
                   session.insert(SyncJobsCompanion::insert(JobType::pushNote, JobStatus::pending));
               });
           })
        << QList<int>{int(TableId::notes) | int(TableId::syncJobs)};
    QTest::newRow("statements without a transaction, the last failing")
        << Operation([](AppDatabase& database) -> QCoro::Task<void> {
               try {
                   // Outside a transaction the delete takes effect at once. The insert then fails
                   // because n1 already exists, but the notebook is gone all the same, so its
                   // table must still be reported.
                   co_await database.run([](DatabaseSession& session) {
                       session.deleteWhere(NotebooksTable::id == "nb1");
                       session.insert(NotesCompanion::insert("n1", NoteSyncState::synced));
                   });
               } catch (const SqliteError&) {
               }
           })
        << QList<int>{int(TableId::notebooks)};
    QTest::newRow("a read") << Operation([](AppDatabase& database) -> QCoro::Task<void> {
        co_await database.select(Query<NotesTable>());
    }) << QList<int>{};
    QTest::newRow("a write by another connection")
        << Operation([](AppDatabase& database) -> QCoro::Task<void> {
               // A second database object on the same file. It goes away when the coroutine ends,
               // and its insert must not show up as a signal of the first one.
               AppDatabase other(database.filePath());
               co_await other.insert(NotesCompanion::insert("n2", NoteSyncState::synced));
           })
        << QList<int>{};
}

void TestDatabaseOperations::writesNotifyTheirTables()
{
    QFETCH(Operation, operation);
    QFETCH(QList<int>, notified);
    DatabaseFile file;
    AppDatabase database(file.path());
    // These two rows are written before the signal is connected, so they do not appear in seen.
    // The operations rely on n1 and nb1 being there.
    awaitTask(insertNote(database, "n1"));
    awaitTask(
        database.insert(NotebooksCompanion::insert("nb1", "Work", NotebookSyncState::synced)));

    QList<int> seen;
    connect(&database, &AppDatabase::tablesChanged, this, [&](TableSet tables) {
        // The signal must arrive in the thread of the test object. QCOMPARE only leaves the lambda
        // here, so after a mismatch the entry is missing from seen as well.
        QCOMPARE(QThread::currentThread(), thread());
        seen.append(tables.toInt());
    });
    awaitTask(operation(database));
    // Reported before the writer resumed: nothing more arrives later.
    const QList<int> atResume = seen;
    // Gives late signals time to arrive; the comparison with atResume would then differ.
    settle(database);
    QCOMPARE(seen, atResume);
    QCOMPARE(seen, notified);
}

void TestDatabaseOperations::clearAllUserDataKeepsTemplates()
{
    DatabaseFile file;
    AppDatabase database(file.path());
    fillEveryUserTable(database);
    awaitTask(database.insert(TemplatesCompanion::insert("tp1", "Plain", "Summarise.")));

    awaitTask(database.clearAllUserData());

    // Reads the file through a separate connection, so the check does not depend on the typed
    // layer under test.
    PlainConnection plain(file.path());
    for (const QString table : {"notes", "tasks", "notebooks", "task_lists", "sync_jobs"}) {
        QCOMPARE(plain.value("SELECT COUNT(*) FROM " + table), "0");
    }
    // The whole row must survive unchanged. The final 0 is a column that the insert above did not
    // set.
    QCOMPARE(plain.rows("SELECT * FROM templates"), QStringList({"tp1|Plain|Summarise.|0"}));
}

void TestDatabaseOperations::clearAllUserDataIsAllOrNothing()
{
    DatabaseFile file;
    AppDatabase database(file.path());
    fillEveryUserTable(database);
    // task_lists is emptied last: its failure must undo the four deletes before it.
    PlainConnection plain(file.path());
    // The trigger fires once per deleted row, so it needs the row that fillEveryUserTable put into
    // task_lists. ABORT undoes only the failing statement; the earlier deletes come back only if
    // the surrounding transaction is rolled back.
    plain.execute("CREATE TRIGGER keep_lists BEFORE DELETE ON task_lists "
                  "BEGIN SELECT RAISE(ABORT, 'task lists are kept'); END");
    // Created after the tables are filled, so it counts only what the failed clearing sends.
    QSignalSpy changes(&database, &AppDatabase::tablesChanged);

    try {
        awaitTask(database.clearAllUserData());
        QFAIL("clearing succeeded");
    } catch (const SqliteError& error) {
        QVERIFY2(error.message().contains("task lists are kept"), error.what());
    }
    for (const QString table : {"notes", "tasks", "notebooks", "task_lists", "sync_jobs"}) {
        QCOMPARE(plain.value("SELECT COUNT(*) FROM " + table), "1");
    }
    QCOMPARE(changes.count(), 0);
}

void TestDatabaseOperations::watchFollowsItsTables()
{
    DatabaseFile file;
    AppDatabase database(file.path());
    const auto query = Query<NotesTable>().where(NotesTable::deletedAt.isNull());
    // The query is captured by value because the watch runs the function again for later reloads.
    TableWatch<qint64> activeNotes(database, TableId::notes, [query](DatabaseSession& session) {
        return session.count(query);
    });
    QObject subscriber;
    QList<qint64> seen;
    activeNotes.subscribe(&subscriber, [&](qint64 count) { seen.append(count); });
    // The first value arrives asynchronously. Waiting for it also makes sure that seen.last()
    // below has an element to return.
    QVERIFY(spinUntil([&] { return !seen.isEmpty(); }));
    QCOMPARE(seen, QList<qint64>({0}));

    // A burst of writes: the watch ends on the final state without a reload per write.
    std::vector<QCoro::Task<qint64>> inserts;
    for (int i = 0; i < 20; ++i) {
        // The inserts are started without waiting for each other, so that changes can pile up
        // while a reload is under way.
        inserts.push_back(
            database.insert(NotesCompanion::insert(QString::number(i), NoteSyncState::synced)));
    }
    awaitTask(database.insert(TasksCompanion::insert("t1", "x", TaskSyncState::synced)));
    // Waits for the final count only, since the values in between depend on timing.
    QVERIFY(spinUntil([&] { return seen.last() == 20; }));
    settle(database);
    QCOMPARE(seen.last(), 20);
    // A reload per write could give 21 values. The limit leaves room for the first 0 and at most
    // three reloads.
    QVERIFY2(seen.size() <= 4, qPrintable(QString::number(seen.size())));

    // A late subscriber gets the current value at once; a write elsewhere reloads nothing.
    QList<qint64> late;
    activeNotes.subscribe(&subscriber, [&](qint64 count) { late.append(count); });
    // Compared without running the event loop, so the value has to be delivered inside subscribe.
    QCOMPARE(late, QList<qint64>({20}));
    awaitTask(database.insert(TasksCompanion::insert("t2", "x", TaskSyncState::synced)));
    settle(database);
    // The write went to tasks, which this watch does not follow. Even a reload with the same count
    // would have added a second 20.
    QCOMPARE(late, QList<qint64>({20}));
}

void TestDatabaseOperations::watchKeepsItsValueWhenAReloadFails()
{
    DatabaseFile file;
    AppDatabase database(file.path());
    awaitTask(insertNote(database, "n1"));
    TableWatch<std::vector<Note>> notes(database, TableId::notes, [](DatabaseSession& session) {
        return session.select(Query<NotesTable>().orderBy(NotesTable::id));
    });
    QObject subscriber;
    QList<QStringList> seen;
    notes.subscribe(&subscriber, [&](const std::vector<Note>& rows) { seen.append(ids(rows)); });
    QVERIFY(spinUntil([&] { return seen.size() == 1; }));

    ketravo::test::LogCapture log;
    // Stores a name that NoteSyncState does not have, so reading the row fails. The write comes
    // from another connection and does not wake the watch.
    PlainConnection(file.path()).execute("UPDATE notes SET sync_state = 'merged'");
    // This insert goes through the watched database and sets off the reload that meets the
    // unreadable row.
    awaitTask(insertNote(database, "n2"));
    QVERIFY(spinUntil([&] { return log.contains("[AppDatabase] watch query failed:"); }));
    QVERIFY(
        log.contains(R"(table notes, column sync_state: "merged" is not a NoteSyncState name)"));
    // The failure goes to the log and not to the subscriber, whose last value remains the list
    // with n1.
    QCOMPARE(seen, QList<QStringList>({{"n1"}}));

    // Once the rows read again, the next change brings the watch up to date.
    PlainConnection(file.path()).execute("UPDATE notes SET sync_state = 'synced'");
    // The repair above was also made from outside, so it takes another insert to start a reload.
    // n2 and n3 then appear together in the second value.
    awaitTask(insertNote(database, "n3"));
    QVERIFY(spinUntil([&] { return seen.size() == 2; }));
    QCOMPARE(seen.last(), QStringList({"n1", "n2", "n3"}));
}

void TestDatabaseOperations::watchMayGoWhileItsQueryRuns()
{
    DatabaseFile file;
    AppDatabase database(file.path());
    // Held by a pointer so that the test can destroy the watch while its database lives on.
    auto watch = std::make_unique<TableWatch<qint64>>(
        database, TableId::notes,
        [](DatabaseSession& session) { return session.count(Query<NotesTable>()); });
    QObject subscriber;
    QList<qint64> seen;
    watch->subscribe(&subscriber, [&](qint64 count) { seen.append(count); });
    // Nothing has run the event loop since subscribing, so no value has been delivered yet.
    watch.reset();
    // The query the watch started still finishes; its outcome goes nowhere.
    awaitTask(insertNote(database, "n1"));
    settle(database);
    QVERIFY(seen.isEmpty());
    // The database must still accept and answer work after the watch has gone.
    QCOMPARE(awaitTask(database.count(Query<NotesTable>())), 1);
}

void TestDatabaseOperations::queuedWorkCompletesWhenTheDatabaseGoes()
{
    DatabaseFile file;
    auto database = std::make_unique<AppDatabase>(file.path());
    auto first = database->insert(NotesCompanion::insert("n1", NoteSyncState::pendingPush));
    auto second = database->insert(NotesCompanion::insert("n2", NoteSyncState::pendingPush));
    // Neither insert has been awaited yet. Destroying the database must let both finish and not
    // drop them.
    database.reset();

    // The tasks are awaited after their database is gone, so their results must not depend on the
    // object still existing.
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    // Read from the file itself, which shows that both rows were really stored and not just
    // reported as done.
    QCOMPARE(PlainConnection(file.path()).rows("SELECT id FROM notes ORDER BY id"),
             QStringList({"n1", "n2"}));
}

// Makes a QCoreApplication without a GUI: its event loop is what qWaitFor runs and what delivers
// signals queued from another thread.
QTEST_GUILESS_MAIN(TestDatabaseOperations)
#include "test_database_operations.moc"
