// Connectivity and the coordinator over a connection report source the test drives:
// the online rule, dropped repeats, and which changes start a drain.

#include "await_task.h"
#include "data/app_database.h"
#include "net/platform_connectivity_monitor.h"
#include "sync/sync_coordinator.h"

#include <QTemporaryDir>
#include <QTest>

using namespace ketravo;
using ketravo::test::awaitTask;

namespace {

// Feeds hand-made connection reports into the monitor and watches what comes out, first as plain
// online values and then as drains of a real job queue. The monitor takes ownership of the source,
// while the test keeps a reference for pushing reports. Monitor and runner are then handed to the
// coordinator. A drain is expected to begin inside the call that causes it, so isDraining() is
// read in the next statement; its end needs the event loop and is polled for.
class ScriptedSource : public ConnectionReportSource
{
public:
    explicit ScriptedSource(ConnectionReport report)
        : _report(std::move(report))
    {}

    ConnectionReport current() const override { return _report; }

    void report(ConnectionReport report)
    {
        // Stored before the signal, because changed() carries no value and a listener that asks
        // current() must find the new report.
        _report = std::move(report);
        emit changed();
    }

private:
    ConnectionReport _report;
};

using Reports = QList<ConnectionReport>;
using Kind = ConnectionKind;

} // namespace

class TestSyncCoordinator : public QObject
{
    Q_OBJECT

private slots:
    void onlineMeansAnyKindButNone_data();
    void onlineMeansAnyKindButNone();
    void onlineChangesDropRepeats();
    void startDrainsAtOnceWhenOnlineAndOnEveryReturn();
    void startWhileOfflineWaitsForTheNetwork();
};

void TestSyncCoordinator::onlineMeansAnyKindButNone_data()
{
    QTest::addColumn<ConnectionReport>("report");
    QTest::addColumn<bool>("online");

    QTest::newRow("none") << ConnectionReport{Kind::none} << false;
    QTest::newRow("wifi") << ConnectionReport{Kind::wifi} << true;
    QTest::newRow("vpn only") << ConnectionReport{Kind::vpn} << true;
    QTest::newRow("other") << ConnectionReport{Kind::other} << true;
    // One real connection is enough: a none entry beside it does not make the device offline.
    QTest::newRow("none and ethernet") << ConnectionReport{Kind::none, Kind::ethernet} << true;
    QTest::newRow("empty") << ConnectionReport{} << false;
}

void TestSyncCoordinator::onlineMeansAnyKindButNone()
{
    QFETCH(ConnectionReport, report);
    QFETCH(bool, online);
    PlatformConnectivityMonitor monitor(std::make_unique<ScriptedSource>(report));

    QCOMPARE(awaitTask(monitor.isOnline()), online);
}

void TestSyncCoordinator::onlineChangesDropRepeats()
{
    auto source = std::make_unique<ScriptedSource>(ConnectionReport{Kind::wifi});
    // Taken before the move, which hands over the pointer but leaves the object where it is.
    ScriptedSource& driver = *source;
    PlatformConnectivityMonitor monitor(std::move(source));
    QList<bool> seen;
    QObject context;
    monitor.onlineChanges().subscribe(&context, [&seen](bool online) { seen << online; });

    // As online values the six reports read true, true, false, false, true, true. Without repeats
    // that is true, false, true, and the wifi state at the start adds no extra entry.
    const Reports reports{{Kind::ethernet}, {Kind::wifi, Kind::vpn}, {Kind::none},
                          {Kind::none},     {Kind::cellular},        {Kind::wifi}};
    for (const ConnectionReport& report : reports) {
        driver.report(report);
    }

    QCOMPARE(seen, (QList<bool>{true, false, true}));
}

void TestSyncCoordinator::startDrainsAtOnceWhenOnlineAndOnEveryReturn()
{
    QTemporaryDir directory;
    AppDatabase database(directory.filePath(QStringLiteral("ketravo.sqlite")));
    JobQueue queue(database, 5);
    int runs = 0;
    JobRunner runner(queue,
                     {{JobType::pullNotes,
                       [&runs](SyncJob) -> QCoro::Task<void> {
                           ++runs;
                           co_return;
                       }}},
                     {});
    auto source = std::make_unique<ScriptedSource>(ConnectionReport{Kind::wifi});
    ScriptedSource& driver = *source;
    PlatformConnectivityMonitor monitor(std::move(source));
    SyncCoordinator coordinator(monitor, runner);
    // Queued before start() so that the first drain has one job to run and the counter reaches 1.
    awaitTask(queue.enqueue(JobType::pullNotes, JobQueue::Payload::object()));

    coordinator.start();
    QVERIFY(runner.isDraining());
    QTRY_COMPARE(runs, 1);
    // The first drain has to be over, or the next check would mistake it for a new one.
    QTRY_VERIFY(!runner.isDraining());

    coordinator.start();
    driver.report({Kind::ethernet});
    QVERIFY2(!runner.isDraining(), "a second start or a repeated online report drained");

    // This job stays queued while offline and runs only after the return to wifi, which brings the
    // counter to 2.
    awaitTask(queue.enqueue(JobType::pullNotes, JobQueue::Payload::object()));
    driver.report({Kind::none});
    QVERIFY(!runner.isDraining());
    driver.report({Kind::wifi});
    QVERIFY(runner.isDraining());
    QTRY_COMPARE(runs, 2);
}

void TestSyncCoordinator::startWhileOfflineWaitsForTheNetwork()
{
    QTemporaryDir directory;
    AppDatabase database(directory.filePath(QStringLiteral("ketravo.sqlite")));
    JobQueue queue(database, 5);
    // No handlers and no jobs are needed, since a drain of an empty queue still shows as draining
    // until the event loop runs.
    JobRunner runner(queue, {}, {});
    auto source = std::make_unique<ScriptedSource>(ConnectionReport{Kind::none});
    ScriptedSource& driver = *source;
    PlatformConnectivityMonitor monitor(std::move(source));
    SyncCoordinator coordinator(monitor, runner);

    coordinator.start();
    QVERIFY(!runner.isDraining());
    driver.report({Kind::wifi});
    QVERIFY(runner.isDraining());
    // Lets the drain finish while the runner, queue and database it works on still exist.
    QTRY_VERIFY(!runner.isDraining());
}

QTEST_GUILESS_MAIN(TestSyncCoordinator)
#include "test_sync_coordinator.moc"
