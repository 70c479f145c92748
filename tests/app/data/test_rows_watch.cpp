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
// Both column types travel through QTest's data table, which stores each value by its meta type;
// addColumn and QFETCH below name exactly these types.
Q_DECLARE_METATYPE(Write)
Q_DECLARE_METATYPE(Query<NotesTable>)

namespace {

// Small second counts just after the epoch keep the times easy to compare: the tests depend on
// their order, not on the dates.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds);
}

// The fields in rest reach the row through insert, but title and updatedAt are set afterwards, so
// values for those two in rest are lost. A deletedAt passed this way survives.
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
    // One transaction makes this a single committed write, which writesReportTheirRows counts on.
    // n1 goes in first, so it has row number 1 there.
    awaitTask(database.transaction([](DatabaseSession& session) {
        for (int i = 1; i <= 5; ++i) {
            session.insert(note(QStringLiteral("n%1").arg(i), i * 100));
        }
        // With a time of 50, n0 belongs after n1 (100) once its deletedAt is removed.
        session.insert(note(QStringLiteral("n0"), 50, {.deletedAt = std::optional(at(60))}));
    }));
}

// After fill this gives n5, n4, n3, n2, n1. The id as last sort column makes the order total;
// without it, rows of equal time could come in either order and a comparison with a fresh query
// would prove nothing.
const Query<NotesTable> activeNotes = Query<NotesTable>()
                                          .where(NotesTable::deletedAt.isNull())
                                          .orderBy(NotesTable::updatedAt, SortOrder::descending)
                                          .orderBy(NotesTable::id);

// This query has no filter, so the deleted n0 is listed too and six rows are shown.
const Query<NotesTable> byTitle =
    Query<NotesTable>().orderBy(NotesTable::title).orderBy(NotesTable::id);

// The id and title are captured by value, because the write runs long after the data function that
// made it has returned.
Write retitle(const QString& id, std::optional<QString> title)
{
    return [id, title](AppDatabase& database, const QString&) {
        awaitTask(database.update(NotesTable::id == id, NotesCompanion{.title = title}));
    };
}

// Each value in its own row of an untyped column, so that SQLite keeps its type.
const char* const mixedValues[] = {
    "x'ff'", "'😀'", "2.5",    "NULL",     "'Ａ'", "9223372036854775807",
    "''",    "'B'", "9.3e18", "-5",       "'a'",  "x'00'",
    "'é'",   "2",   "1e20",   "'\u0001'",
};

} // namespace

// The data-driven test compares the watch with a fresh query after each write. The other three
// look at what that rests on: the rows a commit reports, the sharing of unchanged rows between
// lists, and a comparison of sort values that agrees with SQLite's.
class TestRowsWatch : public QObject
{
    Q_OBJECT

private slots:
    void showsWhatAFreshQueryShows_data();
    void showsWhatAFreshQueryShows();
    void writesReportTheirRows();
    void anEditSharesEveryOtherRow();
    void sortValuesCompareAsSqliteOrdersThem();
};

// Each row pairs a query with a write that runs once the watch has shown its first list. A write
// must leave at least one row in the query's result, since the test then edits the first one.
void TestRowsWatch::showsWhatAFreshQueryShows_data()
{
    QTest::addColumn<Query<NotesTable>>("query");
    QTest::addColumn<Write>("write");
    // A time of 10 is older than n1's 100, so n6 is added at the very end.
    QTest::newRow("insert") << activeNotes << Write([](AppDatabase& database, const QString&) {
        awaitTask(database.insert(note(QStringLiteral("n6"), 10)));
    });
    // n1 goes from last to first, as 900 is above n5's 500, and its content changes in the same
    // step.
    QTest::newRow("update that moves a row to the top")
        << activeNotes << Write([](AppDatabase& database, const QString&) {
               awaitTask(
                   database.update(NotesTable::id == QStringLiteral("n1"),
                                   NotesCompanion{.title = std::optional(QStringLiteral("New")),
                                                  .updatedAt = at(900)}));
           });
    // The row still exists in the table but no longer meets the filter, so the list has to drop
    // it: n5, n4, n2, n1.
    QTest::newRow("soft delete leaves the result")
        << activeNotes << Write([](AppDatabase& database, const QString&) {
               awaitTask(database.update(NotesTable::id == QStringLiteral("n3"),
                                         NotesCompanion{.deletedAt = std::optional(at(700))}));
           });
    // The reverse case: a row the list has never held starts to meet the filter and must be
    // placed, here at the end.
    QTest::newRow("restore enters the result")
        << activeNotes << Write([](AppDatabase& database, const QString&) {
               awaitTask(database.update(NotesTable::id == QStringLiteral("n0"),
                                         NotesCompanion{.deletedAt = std::optional<QDateTime>()}));
           });
    // Unlike the soft delete, this leaves no row behind that could be read again.
    QTest::newRow("delete") << activeNotes << Write([](AppDatabase& database, const QString&) {
        awaitTask(database.deleteWhere(NotesTable::id == QStringLiteral("n2")));
    });
    // One upsert meets an existing row and one a new row. n4 moves from 400 to 450 and stays
    // second; n7 at 250 lands between n3 (300) and n2 (200).
    QTest::newRow("upserts in one transaction")
        << activeNotes << Write([](AppDatabase& database, const QString&) {
               awaitTask(database.transaction([](DatabaseSession& session) {
                   session.upsert(note(QStringLiteral("n4"), 450));
                   session.upsert(note(QStringLiteral("n7"), 250));
               }));
           });
    // n5 drops from 500 to 250, which gives n4, n3, n5, n2, n1.
    QTest::newRow("update that moves a row into the middle")
        << activeNotes << Write([](AppDatabase& database, const QString&) {
               awaitTask(database.update(NotesTable::id == QStringLiteral("n5"),
                                         NotesCompanion{.updatedAt = at(250)}));
           });
    // n4 and n2 now both have 200, so the second sort column alone decides which of them comes
    // first.
    QTest::newRow("same time as another row: the id settles it")
        << activeNotes << Write([](AppDatabase& database, const QString&) {
               awaitTask(database.update(NotesTable::id == QStringLiteral("n4"),
                                         NotesCompanion{.updatedAt = at(200)}));
           });
    // All 600 new notes have times from 250 to 252, so they fall between n3 (300) and n2 (200).
    // Three times for 600 rows also leave 200 ties each for the id to settle.
    QTest::newRow("many rows at one place split its chunk")
        << activeNotes << Write([](AppDatabase& database, const QString&) {
               awaitTask(database.transaction([](DatabaseSession& session) {
                   for (int i = 0; i < 600; ++i) {
                       session.insert(note(QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')),
                                           250 + i % 3));
                   }
               }));
           });
    // The list passes through empty between two separate commits, and n6 must then find its place
    // among no rows at all.
    QTest::newRow("every row leaves, then one comes")
        << activeNotes << Write([](AppDatabase& database, const QString&) {
               awaitTask(database.update(NotesTable::deletedAt.isNull(),
                                         NotesCompanion{.deletedAt = std::optional(at(1))}));
               awaitTask(database.insert(note(QStringLiteral("n6"), 10)));
           });
    // Text sorts by its UTF-8 bytes: U+FF21 before U+1F600, which UTF-16 puts the other
    // way round; NULL before any text.
    QTest::newRow("title past every other")
        << byTitle << retitle(QStringLiteral("n1"), QStringLiteral("zz"));
    // n4 moves from the middle to the front, ahead of n0, because a missing title sorts before any
    // text.
    QTest::newRow("title without a value")
        << byTitle << retitle(QStringLiteral("n4"), std::nullopt);
    // In UTF-8, U+FF21 starts with byte EF and U+1F600 with F0, so n3 comes before n2, and both
    // follow the titles that go on with "n". By UTF-16 units the surrogate D83D would come below
    // FF21 and swap them.
    QTest::newRow("titles on both sides of the surrogates")
        << byTitle << Write([](AppDatabase& database, const QString& filePath) {
               retitle(QStringLiteral("n2"), QStringLiteral("Title of 😀"))(database, filePath);
               retitle(QStringLiteral("n3"), QStringLiteral("Title of Ａ"))(database, filePath);
           });
    // The titles of n5 and n2 are now equal, so the id decides their order here as well.
    QTest::newRow("title equal to another's")
        << byTitle << retitle(QStringLiteral("n5"), QStringLiteral("Title of n2"));
    // This clearing write names the table without listing its rows (see writesReportTheirRows), so
    // the watch cannot find out from row numbers what has gone.
    QTest::newRow("whole table emptied")
        << activeNotes << Write([](AppDatabase& database, const QString&) {
               awaitTask(database.clearAllUserData());
               awaitTask(database.insert(note(QStringLiteral("n8"), 10)));
           });
    // The loop runs once more than maxRowsPerTable, and each pass changes the same five notes, so
    // the changes in this one commit exceed the limit although few distinct rows are involved. The
    // last pass decides the titles that must be shown.
    QTest::newRow("more row changes than are listed")
        << activeNotes << Write([](AppDatabase& database, const QString&) {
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
        << activeNotes << Write([](AppDatabase& database, const QString& filePath) {
               // The outside change is to n2 and the local write is to n9. A watch that read only
               // the reported row again would show n9 but keep n2's old title.
               PlainConnection plain(filePath);
               plain.execute("UPDATE notes SET title = 'Changed elsewhere' WHERE id = 'n2'");
               awaitTask(database.insert(note(QStringLiteral("n9"), 5)));
           });
}

void TestRowsWatch::showsWhatAFreshQueryShows()
{
    QFETCH(Query<NotesTable>, query);
    QFETCH(Write, write);
    // Each data row gets its own database. The file is declared first so that it outlives the
    // database, which in turn outlives the watch.
    DatabaseFile file;
    AppDatabase database(file.path());
    fill(database);
    RowsWatch<NotesTable> watch(database, query);
    QObject subscriber;
    std::vector<Note> shown;
    int emissions = 0;
    // The handler takes a plain vector here, while anEditSharesEveryOtherRow takes a RowList from
    // the same kind of watch.
    watch.subscribe(&subscriber, [&](const std::vector<Note>& rows) {
        shown = rows;
        ++emissions;
    });
    // The first list must have arrived before the write is made; otherwise the first read could
    // already contain the change and no update of an existing list would be tested.
    QVERIFY(QTest::qWaitFor([&] { return emissions == 1; }, 5000));
    QCOMPARE(shown, awaitTask(database.select(query)));

    write(database, file.path());
    // awaitTask returns once the query is done, so this is the state after the whole write. The
    // wait below looks at the content and not at the number of emissions, because a write of
    // several commits may show lists in between.
    const std::vector<Note> expected = awaitTask(database.select(query));
    QVERIFY(QTest::qWaitFor([&] { return shown == expected; }, 5000));
    // Later reads (an edit of the newest row) keep the cache right.
    awaitTask(database.update(NotesTable::id == expected.front().id,
                              NotesCompanion{.title = std::optional(QStringLiteral("Edited"))}));
    const std::vector<Note> afterEdit = awaitTask(database.select(query));
    // The edited row stays first under both queries: activeNotes does not sort by title, and under
    // byTitle "Edited" still comes before "Title of …".
    QVERIFY(QTest::qWaitFor([&] { return shown == afterEdit; }, 5000));
}

void TestRowsWatch::writesReportTheirRows()
{
    DatabaseFile file;
    AppDatabase database(file.path());
    // The spy has to exist before the first write, or the signal for fill would be missed.
    QSignalSpy writes(&database, &AppDatabase::writeCommitted);
    // Takes the newest signal out of the spy and reads its first argument. Older ones stay in the
    // list, so this is to be called right after the write in question.
    const auto reported = [&]() -> CommittedWrite {
        return writes.takeLast().at(0).value<CommittedWrite>();
    };

    fill(database);
    // Six inserts in one transaction give one signal, not six.
    QCOMPARE(writes.count(), 1);
    CommittedWrite write = reported();
    QCOMPARE(write.tables, TableSet(TableId::notes));
    // The deleted n0 counts as well: the report is about rows of the table, whatever a query would
    // leave out.
    QCOMPARE(write.rowsOf(TableId::notes)->size(), std::size_t(6));

    awaitTask(database.update(NotesTable::id == QStringLiteral("n1"),
                              NotesCompanion{.title = std::optional(QStringLiteral("x"))}));
    awaitTask(database.update(NotesTable::id == QStringLiteral("n1"),
                              NotesCompanion{.title = std::optional(QStringLiteral("y"))}));
    // Two writes touched n1, yet the second report holds its row number once, so rows do not pile
    // up from one commit to the next.
    QCOMPARE(*reported().rowsOf(TableId::notes), std::vector<qint64>({1}));

    // A failed transaction reports nothing, and its rows do not leak into the next write.
    try {
        // The second insert repeats the key, which undoes the first one too. awaitTask passes the
        // error on to the catch below.
        awaitTask(database.transaction([](DatabaseSession& session) {
            session.insert(note(QStringLiteral("n9"), 1));
            session.insert(note(QStringLiteral("n9"), 1));
        }));
        QFAIL("the duplicate key was accepted");
    } catch (const SqliteError&) {
    }
    // A write to a different table shows up any leftover: a row number kept from the failed n9
    // would appear under notes.
    awaitTask(database.insert(TasksCompanion::insert("t1", "x", TaskSyncState::synced)));
    write = reported();
    QCOMPARE(write.tables, TableSet(TableId::tasks));
    QVERIFY(!write.rowsOf(TableId::notes));
    QCOMPARE(write.rowsOf(TableId::tasks)->size(), std::size_t(1));

    // Here the notes table is named but has no row list, unlike the task insert above, where it
    // was not named at all. A reader must check both: named without a list means that any of its
    // rows may have changed.
    awaitTask(database.clearAllUserData());
    write = reported();
    QVERIFY(!write.rowsOf(TableId::notes));
    QVERIFY(write.tables.testFlag(TableId::notes));
}

// A list with more rows than one chunk: each edit leaves every other row the same object,
// and every subscriber gets the same rows.
void TestRowsWatch::anEditSharesEveryOtherRow()
{
    DatabaseFile file;
    AppDatabase database(file.path());
    // A const int with a constant value can be used inside the lambda without being captured.
    const int rowCount = 1000;
    awaitTask(database.transaction([](DatabaseSession& session) {
        for (int i = 0; i < rowCount; ++i) {
            // The time equals the number in the id, so r0999 is shown first and r0000 last; row i
            // stands at position 999 - i.
            session.insert(note(QStringLiteral("r%1").arg(i, 4, 10, QLatin1Char('0')), i));
        }
    }));
    RowsWatch<NotesTable> watch(database, activeNotes);
    QObject subscriber;
    // Every emission is kept, so that sameRow can compare rows between successive lists.
    std::vector<RowList<Note>> lists;
    std::vector<RowList<Note>> secondSubscribersLists;
    watch.subscribe(&subscriber, [&](const RowList<Note>& rows) { lists.push_back(rows); });
    QVERIFY(QTest::qWaitFor([&] { return lists.size() == 1; }, 5000));
    // This subscriber joins after a list already exists. The equal counts checked at the end hold
    // only if it is given that current list as well as the two later ones.
    watch.subscribe(&subscriber,
                    [&](const RowList<Note>& rows) { secondSubscribersLists.push_back(rows); });

    // The oldest row (shown last) moves to the top; the row in the middle keeps its place.
    awaitTask(database.update(NotesTable::id == QStringLiteral("r0000"),
                              NotesCompanion{.updatedAt = at(5000)}));
    // Waiting for the second list before the next edit keeps the two edits in separate emissions.
    QVERIFY(QTest::qWaitFor([&] { return lists.size() == 2; }, 5000));
    awaitTask(database.update(NotesTable::id == QStringLiteral("r0500"),
                              NotesCompanion{.title = std::optional(QStringLiteral("Edited"))}));
    QVERIFY(QTest::qWaitFor([&] { return lists.size() == 3; }, 5000));
    QCOMPARE(lists.back(), awaitTask(database.select(activeNotes)));

    // These references stay valid only while lists does not grow; nothing from here on runs the
    // event loop.
    const RowList<Note>& first = lists[0];
    const RowList<Note>& moved = lists[1];
    const RowList<Note>& edited = lists[2];
    QCOMPARE(moved.front().id, QStringLiteral("r0000"));
    // Every row moved down by one: first[0], r0999, is now moved[1]. The bound leaves out the last
    // row of first, which is r0000 itself.
    for (std::size_t i = 0; i + 1 < first.size(); ++i) {
        QVERIFY2(moved.sameRow(i + 1, first, i), qPrintable(moved[i + 1].id));
    }
    // r0500 stood at 999 - 500 = 499 in the first list, and r0000 moving to the top pushed it to
    // 500.
    const std::size_t middle = rowCount - 500;
    QCOMPARE(edited[middle].title, std::optional(QStringLiteral("Edited")));
    // Exactly one position may hold a new object. The check works both ways: it fails if another
    // row was copied and also if the edited row was still shared.
    for (std::size_t i = 0; i < edited.size(); ++i) {
        QCOMPARE(edited.sameRow(i, moved, i), i != middle);
    }
    QCOMPARE(secondSubscribersLists.size(), lists.size());
    for (std::size_t i = 0; i < lists.size(); ++i) {
        QVERIFY(lists[i].sameRow(0, secondSubscribersLists[i], 0));
    }
}

// Values of every storage class, read back in SQLite's own order, must compare in that
// order: numbers of both kinds by value (the largest integer below 9.3e18), then text by
// its UTF-8 bytes, then blobs.
void TestRowsWatch::sortValuesCompareAsSqliteOrdersThem()
{
    DatabaseFile file;
    const auto connection = sqlite::Connection::open(file.path());
    connection->execute(QStringLiteral("CREATE TABLE v (x)"));
    for (const char* value : mixedValues) {
        // The values are SQL literals, so they are put into the statement as text; a bound string
        // would store all of them as text.
        connection->execute(
            QStringLiteral("INSERT INTO v VALUES (%1)").arg(QString::fromUtf8(value)));
    }
    // The expected order is NULL, -5, 2, 2.5, 9223372036854775807, 9.3e18, 1e20, then the texts
    // from '' to '😀', then x'00' and x'ff'.
    sqlite::Statement ordered = connection->prepare(QStringLiteral("SELECT x FROM v ORDER BY x"));
    std::vector<SortValue> values;
    while (ordered.step()) {
        values.push_back(SortValue::read(ordered, 0));
    }
    // Without this check, an empty result would let the loop below pass without comparing
    // anything.
    QCOMPARE(values.size(), std::size(mixedValues));
    // Comparing neighbours strictly requires that no two entries of mixedValues are equal. Writing
    // the bound as i + 1 avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        QVERIFY2(compareSortValues(values[i], values[i + 1]) < 0, qPrintable(QString::number(i)));
        QVERIFY(compareSortValues(values[i + 1], values[i]) > 0);
        QCOMPARE(compareSortValues(values[i], values[i]), 0);
    }
    // The ends of the list are NULL and x'ff', each as a key of one column.
    const SortKey smaller{{values.front()}};
    const SortKey larger{{values.back()}};
    QVERIFY(sortsBefore(smaller, larger, {SortOrder::ascending}));
    QVERIFY(sortsBefore(larger, smaller, {SortOrder::descending}));
    // A key never sorts before an equal one, in descending order either: reversing the direction
    // must not turn "not less" into "less".
    QVERIFY(!sortsBefore(smaller, smaller, {SortOrder::descending}));

    // An integer and a real of the same value must compare equal. The pair cannot be part of
    // mixedValues, where neighbours have to differ.
    sqlite::Statement same = connection->prepare(QStringLiteral("SELECT 2, 2.0"));
    QVERIFY(same.step());
    QCOMPARE(compareSortValues(SortValue::read(same, 0), SortValue::read(same, 1)), 0);
}

// The main function creates an application without a GUI, whose event loop the waits above need.
// The moc file is included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRowsWatch)
#include "test_rows_watch.moc"
