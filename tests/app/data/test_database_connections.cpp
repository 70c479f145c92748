// Two real connections to one file, as the two UI engines have: a writer waits for the
// other's lock up to the busy timeout, and each connection reports only its own writes.

#include "await_task.h"
#include "data/app_database.h"
#include "data/database_error.h"
#include "database_files.h"

#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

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
    QTest::addColumn<bool>("releaseWhileTheWriterWaits");
    QTest::addColumn<bool>("writeSucceeds");
    QTest::newRow("lock released while the writer waits") << true << true;
    QTest::newRow("lock held until the writer gives up") << false << false;
}

void TestDatabaseConnections::writerWaitsForTheOthersLock()
{
    QFETCH(bool, releaseWhileTheWriterWaits);
    QFETCH(bool, writeSucceeds);
    DatabaseFile file;
    AppDatabase main(file.path());
    AppDatabase drawer(file.path());
    awaitTask(main.count(Query<NotesTable>()));
    awaitTask(drawer.count(Query<NotesTable>()));

    // The holder lets go either a moment after the writer's call was handed over (so it
    // is waiting for the lock), or only once the writer has given up: the failing case
    // does not race the busy time-out.
    auto locked = std::make_shared<std::atomic<bool>>(false);
    auto writerStarted = std::make_shared<std::promise<void>>();
    auto writerFinished = std::make_shared<std::promise<void>>();
    auto holder = main.transaction(
        [locked, releaseWhileTheWriterWaits, started = writerStarted->get_future().share(),
         finished = writerFinished->get_future().share()](DatabaseSession& session) {
            session.insert(NotesCompanion::insert("held", NoteSyncState::pendingPush));
            *locked = true;
            if (releaseWhileTheWriterWaits) {
                started.wait();
                // Well inside the busy time-out, long enough for the writer to be retrying.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            } else {
                finished.wait();
            }
        });
    QVERIFY(QTest::qWaitFor([&] { return locked->load(); }, 5000));

    auto write = drawer.insert(NotesCompanion::insert("waiting", NoteSyncState::pendingPush));
    writerStarted->set_value();
    try {
        awaitTask(std::move(write));
        writerFinished->set_value();
        QVERIFY(writeSucceeds);
    } catch (const SqliteError& error) {
        writerFinished->set_value();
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
    // A round trip through main's own thread delivers anything it had queued.
    const qint64 mainCount = awaitTask(main.count(Query<NotesTable>()));
    QCOMPARE(mainChanges.count(), 0);
    QCOMPARE(mainCount, 1);
}

QTEST_GUILESS_MAIN(TestDatabaseConnections)
#include "test_database_connections.moc"
