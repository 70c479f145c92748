// Two real connections to one file, as the two UI engines have: a writer waits for the
// other's lock up to the busy timeout, and each connection reports only its own writes.

#include "await_task.h"
#include "data/app_database.h"
#include "data/database_error.h"
#include "database_files.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::DatabaseFile;
using ketravo::test::PlainConnection;

class TestDatabaseConnections : public QObject
{
    Q_OBJECT

private slots:
    void bothOpenANewFileAtOnce();
    void writerWaitsForTheOthersLock_data();
    void writerWaitsForTheOthersLock();
    void otherConnectionsWritesShowInTheNextQuery();
};

void TestDatabaseConnections::bothOpenANewFileAtOnce()
{
    DatabaseFile file;
    AppDatabase main(file.path());
    AppDatabase drawer(file.path());
    auto mainOpens = main.insert(NotesCompanion::insert("n1", NoteSyncState::synced));
    auto drawerOpens = drawer.insert(NotesCompanion::insert("n2", NoteSyncState::synced));
    awaitTask(std::move(mainOpens));
    awaitTask(std::move(drawerOpens));
    QCOMPARE(awaitTask(main.count(Query<NotesTable>())), 2);
}

void TestDatabaseConnections::writerWaitsForTheOthersLock_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<bool>("writeSucceeds");
    QTest::newRow("lock held 300 ms") << 300 << true;
    QTest::newRow("lock held 3500 ms") << 3500 << false;
}

void TestDatabaseConnections::writerWaitsForTheOthersLock()
{
    QFETCH(int, holdMs);
    QFETCH(bool, writeSucceeds);
    DatabaseFile file;
    AppDatabase main(file.path());
    AppDatabase drawer(file.path());
    awaitTask(main.count(Query<NotesTable>()));
    awaitTask(drawer.count(Query<NotesTable>()));

    auto locked = std::make_shared<std::atomic<bool>>(false);
    auto holder = main.transaction([locked, holdMs](DatabaseSession& session) {
        session.insert(NotesCompanion::insert("held", NoteSyncState::pendingPush));
        *locked = true;
        QThread::msleep(holdMs);
    });
    QVERIFY(QTest::qWaitFor([&] { return locked->load(); }, 5000));

    try {
        awaitTask(drawer.insert(NotesCompanion::insert("waiting", NoteSyncState::pendingPush)));
        QVERIFY(writeSucceeds);
    } catch (const SqliteError& error) {
        QVERIFY2(!writeSucceeds, error.what());
        QVERIFY2(error.isBusy(), error.what());
    }
    awaitTask(std::move(holder));

    const QStringList expected =
        writeSucceeds ? QStringList({"held", "waiting"}) : QStringList({"held"});
    QCOMPARE(PlainConnection(file.path()).rows("SELECT id FROM notes ORDER BY id"), expected);
}

void TestDatabaseConnections::otherConnectionsWritesShowInTheNextQuery()
{
    DatabaseFile file;
    AppDatabase main(file.path());
    AppDatabase drawer(file.path());
    QCOMPARE(awaitTask(main.count(Query<NotesTable>())), 0);
    QSignalSpy mainChanges(&main, &AppDatabase::tablesChanged);

    awaitTask(drawer.insert(NotesCompanion::insert("n1", NoteSyncState::pendingPush)));
    QTest::qWait(20);
    QCOMPARE(mainChanges.count(), 0);
    QCOMPARE(awaitTask(main.count(Query<NotesTable>())), 1);
}

QTEST_GUILESS_MAIN(TestDatabaseConnections)
#include "test_database_connections.moc"
