// The row-by-row list watch: after every kind of write it must show exactly what a fresh
// query shows, and the rows each committed write reports.

#include "await_task.h"
#include "data/app_database.h"
#include "data/rows_watch.h"
#include "database_files.h"
#include "record_printing.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::DatabaseFile;
using ketravo::test::PlainConnection;

// A write made while the watch runs: through the watched database, or through the file.
using Write = std::function<void(AppDatabase&, const QString& filePath)>;
Q_DECLARE_METATYPE(Write)

namespace {

QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds);
}

NotesCompanion note(const QString& id, qint64 updatedAt, NotesCompanion rest = {})
{
    NotesCompanion values = NotesCompanion::insert(id, NoteSyncState::synced, rest);
    values.title = std::optional(QStringLiteral("Title of ") + id);
    values.updatedAt = at(updatedAt);
    return values;
}

// n1 … n5, the newest last, and a deleted n0 that the query leaves out.
void fill(AppDatabase& database)
{
    awaitTask(database.transaction([](DatabaseSession& session) {
        for (int i = 1; i <= 5; ++i) {
            session.insert(note(QStringLiteral("n%1").arg(i), i * 100));
        }
        session.insert(note(QStringLiteral("n0"), 50, {.deletedAt = std::optional(at(60))}));
    }));
}

const Query<NotesTable> activeNotes = Query<NotesTable>()
                                          .where(NotesTable::deletedAt.isNull())
                                          .orderBy(NotesTable::updatedAt, SortOrder::descending)
                                          .orderBy(NotesTable::id);

} // namespace

class TestRowsWatch : public QObject
{
    Q_OBJECT

private slots:
    void showsWhatAFreshQueryShows_data();
    void showsWhatAFreshQueryShows();
    void writesReportTheirRows();
};

void TestRowsWatch::showsWhatAFreshQueryShows_data()
{
    QTest::addColumn<Write>("write");
    QTest::newRow("insert") << Write([](AppDatabase& database, const QString&) {
        awaitTask(database.insert(note(QStringLiteral("n6"), 10)));
    });
    QTest::newRow("update that moves a row to the top") << Write(
        [](AppDatabase& database, const QString&) {
            awaitTask(database.update(NotesTable::id == QStringLiteral("n1"),
                                      NotesCompanion{.title = std::optional(QStringLiteral("New")),
                                                     .updatedAt = at(900)}));
        });
    QTest::newRow("soft delete leaves the result")
        << Write([](AppDatabase& database, const QString&) {
               awaitTask(database.update(NotesTable::id == QStringLiteral("n3"),
                                         NotesCompanion{.deletedAt = std::optional(at(700))}));
           });
    QTest::newRow("restore enters the result") << Write([](AppDatabase& database, const QString&) {
        awaitTask(database.update(NotesTable::id == QStringLiteral("n0"),
                                  NotesCompanion{.deletedAt = std::optional<QDateTime>()}));
    });
    QTest::newRow("delete") << Write([](AppDatabase& database, const QString&) {
        awaitTask(database.deleteWhere(NotesTable::id == QStringLiteral("n2")));
    });
    QTest::newRow("upserts in one transaction") << Write([](AppDatabase& database, const QString&) {
        awaitTask(database.transaction([](DatabaseSession& session) {
            session.upsert(note(QStringLiteral("n4"), 450));
            session.upsert(note(QStringLiteral("n7"), 250));
        }));
    });
    QTest::newRow("whole table emptied") << Write([](AppDatabase& database, const QString&) {
        awaitTask(database.clearAllUserData());
        awaitTask(database.insert(note(QStringLiteral("n8"), 10)));
    });
    QTest::newRow("more row changes than are listed")
        << Write([](AppDatabase& database, const QString&) {
               awaitTask(database.transaction([](DatabaseSession& session) {
                   for (std::size_t i = 0; i <= detail::RowChangeLog::maxRowsPerTable; ++i) {
                       session.update(NotesTable::deletedAt.isNull(),
                                      NotesCompanion{.title = std::optional(QString::number(i))});
                   }
               }));
           });
    // Another connection's writes are not reported; the next local write must still
    // bring them in.
    QTest::newRow("another connection, then a write here")
        << Write([](AppDatabase& database, const QString& filePath) {
               PlainConnection plain(filePath);
               plain.execute("UPDATE notes SET title = 'Changed elsewhere' WHERE id = 'n2'");
               awaitTask(database.insert(note(QStringLiteral("n9"), 5)));
           });
}

void TestRowsWatch::showsWhatAFreshQueryShows()
{
    QFETCH(Write, write);
    DatabaseFile file;
    AppDatabase database(file.path());
    fill(database);
    RowsWatch<NotesTable> watch(database, activeNotes);
    QObject subscriber;
    std::vector<Note> shown;
    int emissions = 0;
    watch.subscribe(&subscriber, [&](const std::vector<Note>& rows) {
        shown = rows;
        ++emissions;
    });
    QVERIFY(QTest::qWaitFor([&] { return emissions == 1; }, 5000));
    QCOMPARE(shown, awaitTask(database.select(activeNotes)));

    write(database, file.path());
    const std::vector<Note> expected = awaitTask(database.select(activeNotes));
    QVERIFY(QTest::qWaitFor([&] { return shown == expected; }, 5000));
    // Later reads (an edit of the newest row) keep the cache right.
    awaitTask(database.update(NotesTable::id == expected.front().id,
                              NotesCompanion{.title = std::optional(QStringLiteral("Edited"))}));
    const std::vector<Note> afterEdit = awaitTask(database.select(activeNotes));
    QVERIFY(QTest::qWaitFor([&] { return shown == afterEdit; }, 5000));
}

void TestRowsWatch::writesReportTheirRows()
{
    DatabaseFile file;
    AppDatabase database(file.path());
    QSignalSpy writes(&database, &AppDatabase::writeCommitted);
    const auto reported = [&]() -> CommittedWrite {
        return writes.takeLast().at(0).value<CommittedWrite>();
    };

    fill(database);
    QCOMPARE(writes.count(), 1);
    CommittedWrite write = reported();
    QCOMPARE(write.tables, TableSet(TableId::notes));
    QCOMPARE(write.rowsOf(TableId::notes)->size(), std::size_t(6));

    awaitTask(database.update(NotesTable::id == QStringLiteral("n1"),
                              NotesCompanion{.title = std::optional(QStringLiteral("x"))}));
    awaitTask(database.update(NotesTable::id == QStringLiteral("n1"),
                              NotesCompanion{.title = std::optional(QStringLiteral("y"))}));
    QCOMPARE(*reported().rowsOf(TableId::notes), std::vector<qint64>({1}));

    // A failed transaction reports nothing, and its rows do not leak into the next write.
    try {
        awaitTask(database.transaction([](DatabaseSession& session) {
            session.insert(note(QStringLiteral("n9"), 1));
            session.insert(note(QStringLiteral("n9"), 1));
        }));
        QFAIL("the duplicate key was accepted");
    } catch (const SqliteError&) {
    }
    awaitTask(database.insert(TasksCompanion::insert("t1", "x", TaskSyncState::synced)));
    write = reported();
    QCOMPARE(write.tables, TableSet(TableId::tasks));
    QVERIFY(!write.rowsOf(TableId::notes));
    QCOMPARE(write.rowsOf(TableId::tasks)->size(), std::size_t(1));

    awaitTask(database.clearAllUserData());
    write = reported();
    QVERIFY(!write.rowsOf(TableId::notes));
    QVERIFY(write.tables.testFlag(TableId::notes));
}

QTEST_GUILESS_MAIN(TestRowsWatch)
#include "test_rows_watch.moc"
