// The job runner over a real queue with a fake clock, with the error reporter as its
// failure callback: outcomes of handlers, the pause on a refused session, jobs without
// a handler, one drain at a time, start-of-life recovery, and queue failures.

#include "api/api_error.h"
#include "await_task.h"
#include "core/next_emission.h"
#include "data/app_database.h"
#include "log_capture.h"
#include "sync/job_runner.h"
#include "sync/sync_error_reporter.h"
#include "sync_job_rows.h"

#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::LogCapture;

namespace {

// Drives job drains against a temporary SQLite file and checks what they leave behind. Each test
// builds its own fixture with the handlers it needs, puts rows in the queue or straight into the
// table, waits for a drain, then compares the stored rows, the handlers' side effects, the
// collected messages or the log. Time moves only when a test changes the fixture's clock, so a
// retry becomes due only after such a step. Handlers that must stop half-way wait on a gate the
// test opens.
const QDateTime processStart = QDateTime::fromSecsSinceEpoch(1'800'000'000);

using Thrower = std::function<void()>;

// Opens and releases a gate from the test, so a handler can be held part-way.
class Gate : public QObject
{
    Q_OBJECT

public:
    void open()
    {
        // The flag must be set before the signal goes out: a waiter resumed by the signal checks
        // it again, and would go back to waiting for an emission that never comes if it were still
        // false.
        _open = true;
        emit opened();
    }

    // Checks the flag before suspending, so a wait that starts after open() finishes without
    // needing another signal. Nothing closes the gate again.
    QCoro::Task<void> wait()
    {
        while (!_open) {
            co_await nextEmission(this, &Gate::opened);
        }
    }

signals:
    void opened();

private:
    bool _open = false;
};

// A database file, a queue with a clock the test sets, and a runner reporting to a
// SyncErrorReporter whose messages are collected.
class RunnerFixture
{
public:
    explicit RunnerFixture(JobRunner::Handlers handlers)
        : database(_directory.filePath(QStringLiteral("ketravo.sqlite")))
        , queue(database, 5, [this] { return now; })
        , runner(queue, std::move(handlers),
                 [this](const SyncJob& job, const std::exception_ptr& error) {
                     reporter.reportJobFailure(job, error);
                 })
    {
        reporter.messages().subscribe(&_context,
                                      [this](const QString& message) { messages << message; });
    }

    qint64 enqueue(JobType type)
    {
        return awaitTask(queue.enqueue(type, JobQueue::Payload::object()));
    }

    SyncJob job(qint64 id) { return test::storedJob(database, id); }

    QString path() const { return _directory.filePath(QStringLiteral("ketravo.sqlite")); }

    // Starts 60 seconds after processStart, so rows dated at or before processStart already lie in
    // the past for the queue.
    QDateTime now = processStart.addSecs(60);
    QStringList messages;

private:
    // Declared ahead of the database, although private, because members are built in declaration
    // order: the path must exist before the database opens it. Destruction runs the other way, so
    // the directory is removed only after the runner, queue and database are gone.
    QTemporaryDir _directory;
    QObject _context;

public:
    AppDatabase database;
    JobQueue queue;
    SyncErrorReporter reporter;
    JobRunner runner;
};

JobRunner::Handler throwing(Thrower thrower)
{
    // The co_return makes this lambda a coroutine, so whatever thrower throws is kept in the
    // returned task and surfaces where that task is awaited, not at the call. The thrower is
    // captured by value because the handler outlives this function.
    return [thrower](SyncJob) -> QCoro::Task<void> {
        thrower();
        co_return;
    };
}

} // namespace

class TestJobRunner : public QObject
{
    Q_OBJECT

private slots:
    void drainRunsEveryDueJobOnceInOrder();
    void failureForGoodIsReportedOnlyWhenTheFiltersLetItThrough_data();
    void failureForGoodIsReportedOnlyWhenTheFiltersLetItThrough();
    void refusedSessionPausesTheQueueWithoutSpendingTheAttempt();
    void jobWithoutHandlerFailsSilently();
    void aSecondDrainDuringADrainReturnsAtOnce();
    void jobEnqueuedDuringADrainRunsInThatDrain();
    void firstDrainRecoversAndPrunesOnce();
    void laterDrainsPruneJobsFinishedOverAWeekAgo_data();
    void laterDrainsPruneJobsFinishedOverAWeekAgo();
    void queueFailureEndsTheDrainAndClearsTheFlag();
    void runnerDestroyedPartWayLeavesTheDrainHarmless_data();
    void runnerDestroyedPartWayLeavesTheDrainHarmless();
};

void TestJobRunner::drainRunsEveryDueJobOnceInOrder()
{
    QList<qint64> ran;
    const auto record = [&ran](SyncJob job) -> QCoro::Task<void> {
        ran << job.id;
        co_return;
    };
    RunnerFixture fixture({{JobType::pushNote, record}, {JobType::pullTasks, record}});
    const qint64 first = fixture.enqueue(JobType::pushNote);
    const qint64 second = fixture.enqueue(JobType::pullTasks);
    const LogCapture log;

    awaitTask(fixture.runner.drain());
    // Both jobs are done by now, so this drain must find nothing: a job run twice would show up as
    // a third entry in ran.
    awaitTask(fixture.runner.drain());

    QCOMPARE(ran, (QList<qint64>{first, second}));
    QCOMPARE(fixture.job(first).status, JobStatus::done);
    QCOMPARE(fixture.job(second).status, JobStatus::done);
    QVERIFY(log.contains(QStringLiteral("[JobRunner] pushNote #%1 ✓ done").arg(first)));
    QVERIFY(!fixture.runner.isDraining());
}

void TestJobRunner::failureForGoodIsReportedOnlyWhenTheFiltersLetItThrough_data()
{
    QTest::addColumn<JobType>("type");
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<QStringList>("messages");

    const auto api = [](QString code, QString message, std::optional<int> status) -> Thrower {
        // Captures copies, since the thrower runs in the test function after this data function
        // has returned.
        return [=] { throw ApiException(code, message, status); };
    };
    QTest::newRow("network error")
        << JobType::pushNote << api("network", "No connection", std::nullopt) << QStringList();
    QTest::newRow("keychain unavailable")
        << JobType::pushTask << api("local_storage_unavailable", "Locked", std::nullopt)
        << QStringList();
    QTest::newRow("server error with a message")
        << JobType::pushNote << api("validation_error", "Title is too long", 422)
        << QStringList{"Couldn't save a note change: Title is too long"};
    // With an empty server message the text stops after the part chosen by job type, with no colon
    // or trailing space.
    QTest::newRow("server error without a message") << JobType::pushNote << api("conflict", "", 409)
                                                    << QStringList{"Couldn't save a note change"};
    QTest::newRow("pull") << JobType::pullNotes << api("server_error", "Boom", 500)
                          << QStringList();
    // Unlike invalid_token, this 401 does not pause the queue: the job uses up its five attempts
    // and fails, yet the user sees no message.
    QTest::newRow("401 with another code")
        << JobType::uploadAudio << api("unauthorized", "No", 401) << QStringList();
    // The exception's own text, "disk full", stays out of the message; only the part chosen by job
    // type is shown.
    QTest::newRow("not an api error")
        << JobType::processNote << Thrower([] { throw std::runtime_error("disk full"); })
        << QStringList{"Couldn't transcribe a voice note"};
    QTest::newRow("list") << JobType::pushTaskList << api("forbidden", "Not yours", 403)
                          << QStringList{"Couldn't create a list: Not yours"};
}

void TestJobRunner::failureForGoodIsReportedOnlyWhenTheFiltersLetItThrough()
{
    QFETCH(JobType, type);
    QFETCH(Thrower, thrower);
    QFETCH(QStringList, messages);
    RunnerFixture fixture({{type, throwing(thrower)}});
    const qint64 id = fixture.enqueue(type);

    // Four failures leave the job pending and unreported. The clock moves 60 seconds after each,
    // which is enough for every retry to be due: the attempts fall at 60, 120, 180 and 240 seconds
    // after processStart, and the fifth, at 300, is the one that fails for good.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        awaitTask(fixture.runner.drain());
        QCOMPARE(fixture.job(id).status, JobStatus::pending);
        QCOMPARE(fixture.messages, QStringList());
        fixture.now = fixture.now.addSecs(60);
    }
    awaitTask(fixture.runner.drain());

    const SyncJob job = fixture.job(id);
    QCOMPARE(job.status, JobStatus::failed);
    QCOMPARE(job.attempts, 5);
    QCOMPARE(fixture.messages, messages);
}

void TestJobRunner::refusedSessionPausesTheQueueWithoutSpendingTheAttempt()
{
    bool secondRan = false;
    RunnerFixture fixture({{JobType::pushNote, throwing([] {
                                throw ApiException("invalid_token", "Session ended", 401);
                            })},
                           {JobType::pushTask, [&secondRan](SyncJob) -> QCoro::Task<void> {
                                secondRan = true;
                                co_return;
                            }}});
    // Enqueued first so that it runs first; the second job is due as well, and only the pause
    // keeps it from running.
    const qint64 refused = fixture.enqueue(JobType::pushNote);
    const qint64 waiting = fixture.enqueue(JobType::pushTask);
    const LogCapture log;

    awaitTask(fixture.runner.drain());

    QVERIFY(!secondRan);
    QCOMPARE(fixture.job(waiting).status, JobStatus::pending);
    const SyncJob job = fixture.job(refused);
    QCOMPARE(job.status, JobStatus::pending);
    QCOMPARE(job.attempts, 0);
    // The clock stands still during the drain, so the delay is exact: 60 + 30 puts the next try 90
    // seconds after processStart.
    QCOMPARE(job.nextAttemptAt, fixture.now.addSecs(30));
    QVERIFY(job.lastError && job.lastError->contains("invalid_token"));
    QVERIFY(log.contains(QStringLiteral("[JobRunner] no usable session — pausing the queue "
                                        "(pushNote #%1 deferred, attempt not spent)")
                             .arg(refused)));
    QCOMPARE(fixture.messages, QStringList());
}

void TestJobRunner::jobWithoutHandlerFailsSilently()
{
    RunnerFixture fixture({});
    const qint64 id = fixture.enqueue(JobType::pushTask);

    // A missing handler costs an attempt like a thrown error does, so five drains a minute apart
    // take the job to failed.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        awaitTask(fixture.runner.drain());
        fixture.now = fixture.now.addSecs(60);
    }

    const SyncJob job = fixture.job(id);
    QCOMPARE(job.status, JobStatus::failed);
    QCOMPARE(job.lastError, QStringLiteral("no handler for pushTask"));
    QCOMPARE(fixture.messages, QStringList());
}

void TestJobRunner::aSecondDrainDuringADrainReturnsAtOnce()
{
    Gate gate;
    int runs = 0;
    RunnerFixture fixture({{JobType::pushNote, [&](SyncJob) -> QCoro::Task<void> {
                                ++runs;
                                co_await gate.wait();
                            }}});
    fixture.enqueue(JobType::pushNote);

    auto first = fixture.runner.drain();
    // Spins the event loop until the handler is inside the gate, so the next drain surely overlaps
    // the first.
    QTRY_COMPARE(runs, 1);
    // The gate is still closed here, so a second drain that waited for the first could not finish.
    awaitTask(fixture.runner.drain(), std::chrono::milliseconds(100));
    QVERIFY(fixture.runner.isDraining());
    gate.open();
    awaitTask(std::move(first));

    QCOMPARE(runs, 1);
    QVERIFY(!fixture.runner.isDraining());
}

void TestJobRunner::jobEnqueuedDuringADrainRunsInThatDrain()
{
    QList<JobType> ran;
    // The handlers are built before the fixture exists, so they reach it through this pointer,
    // which is set before the first drain can use it.
    RunnerFixture* fixtureRef = nullptr;
    RunnerFixture fixture({{JobType::pushNote,
                            [&](SyncJob) -> QCoro::Task<void> {
                                ran << JobType::pushNote;
                                co_await fixtureRef->queue.enqueue(JobType::pullNotes,
                                                                   JobQueue::Payload::object());
                            }},
                           {JobType::pullNotes, [&](SyncJob) -> QCoro::Task<void> {
                                ran << JobType::pullNotes;
                                co_return;
                            }}});
    fixtureRef = &fixture;
    fixture.enqueue(JobType::pushNote);

    awaitTask(fixture.runner.drain());

    QCOMPARE(ran, (QList<JobType>{JobType::pushNote, JobType::pullNotes}));
}

void TestJobRunner::firstDrainRecoversAndPrunesOnce()
{
    QList<qint64> ran;
    RunnerFixture fixture({{JobType::pushNote, [&ran](SyncJob job) -> QCoro::Task<void> {
                                ran << job.id;
                                co_return;
                            }}});
    const auto oldDone = SyncJobsCompanion::insert(
        JobType::pushNote, JobStatus::done,
        {.nextAttemptAt = processStart.addDays(-8), .createdAt = processStart.addDays(-8)});
    awaitTask(fixture.database.insert(oldDone));
    // Left as running, the way a process that stopped mid-job would leave it. The first drain has
    // to make it due again and run it in the same pass.
    const auto interrupted = SyncJobsCompanion::insert(
        JobType::pushNote, JobStatus::running,
        {.nextAttemptAt = processStart.addSecs(-50), .createdAt = processStart.addSecs(-100)});
    const qint64 interruptedId = awaitTask(fixture.database.insert(interrupted));
    const LogCapture log;

    awaitTask(fixture.runner.drain());

    QCOMPARE(ran, QList<qint64>{interruptedId});
    QVERIFY(log.contains(QStringLiteral("[JobRunner] pruned 1 finished job(s)")));

    // A later drain leaves a job running elsewhere alone: recovery ran once.
    const auto runningElsewhere = SyncJobsCompanion::insert(
        JobType::pushNote, JobStatus::running,
        {.nextAttemptAt = processStart.addSecs(-50), .createdAt = processStart.addSecs(-100)});
    // Has the same status and times as the interrupted row above, so the only difference is that
    // this runner has already done its recovery.
    const qint64 elsewhereId = awaitTask(fixture.database.insert(runningElsewhere));
    awaitTask(fixture.runner.drain());
    QCOMPARE(fixture.job(elsewhereId).status, JobStatus::running);
}

void TestJobRunner::laterDrainsPruneJobsFinishedOverAWeekAgo_data()
{
    QTest::addColumn<JobStatus>("status");
    QTest::addColumn<qint64>("secondsLater");
    QTest::addColumn<bool>("deleted");

    constexpr qint64 week = 7 * 24 * 60 * 60;
    // The limit itself is kept: at 604800 seconds the row stays, at 604801 it goes.
    QTest::newRow("done, a week later") << JobStatus::done << week << false;
    QTest::newRow("done, a week and a second later") << JobStatus::done << week + 1 << true;
    QTest::newRow("failed, a week and a second later") << JobStatus::failed << week + 1 << true;
    // The LL suffix gives the value the column's type, qint64, which QTest checks when a row is
    // filled.
    QTest::newRow("pending, a month later") << JobStatus::pending << 30 * 24 * 60 * 60LL << false;
}

// The app may run for weeks: what the first drain did not find old enough goes later.
void TestJobRunner::laterDrainsPruneJobsFinishedOverAWeekAgo()
{
    QFETCH(JobStatus, status);
    QFETCH(qint64, secondsLater);
    QFETCH(bool, deleted);
    RunnerFixture fixture({});
    // Uses up the start-of-life work while the table is empty, so any deletion below comes from a
    // later drain.
    awaitTask(fixture.runner.drain());
    // The next attempt lies one second beyond the moved clock, so the pending row is not due and
    // the drain has no reason to touch it.
    const qint64 id = awaitTask(fixture.database.insert(SyncJobsCompanion::insert(
        JobType::pushNote, status,
        {.nextAttemptAt = fixture.now.addSecs(secondsLater + 1), .createdAt = fixture.now})));
    fixture.now = fixture.now.addSecs(secondsLater);

    awaitTask(fixture.runner.drain());

    QCOMPARE(
        awaitTask(fixture.database.count(Query<SyncJobsTable>().where(SyncJobsTable::id == id))),
        deleted ? 0 : 1);
}

void TestJobRunner::queueFailureEndsTheDrainAndClearsTheFlag()
{
    RunnerFixture fixture({});
    fixture.enqueue(JobType::pushNote);
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(fixture.path().toUtf8().constData(), &other), SQLITE_OK);
    // Dropping the table through a second connection makes the runner's next query fail inside
    // SQLite itself.
    QCOMPARE(sqlite3_exec(other, "DROP TABLE sync_jobs", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(fixture.runner.drain()));
    // A flag left set would make every later drain return at once, and the queue would stay idle.
    QVERIFY(!fixture.runner.isDraining());
}

void TestJobRunner::runnerDestroyedPartWayLeavesTheDrainHarmless_data()
{
    QTest::addColumn<bool>("insideTheHandler");

    QTest::newRow("waiting for the database") << false;
    QTest::newRow("inside the handler") << true;
}

void TestJobRunner::runnerDestroyedPartWayLeavesTheDrainHarmless()
{
    QFETCH(bool, insideTheHandler);
    Gate gate;
    bool handlerStarted = false;
    RunnerFixture fixture({});
    const qint64 id = fixture.enqueue(JobType::pushNote);
    // A separate runner on the fixture's queue, so it can be destroyed while the queue and
    // database live on. The fixture's own runner is never drained here.
    auto runner = std::make_unique<JobRunner>(
        fixture.queue,
        JobRunner::Handlers{{JobType::pushNote,
                             [&](SyncJob) -> QCoro::Task<void> {
                                 handlerStarted = true;
                                 co_await gate.wait();
                             }}},
        [](const SyncJob&, const std::exception_ptr&) { QFAIL("no failure expected"); });

    auto drain = runner->drain();
    if (insideTheHandler) {
        QTRY_VERIFY(handlerStarted);
    }
    // In the first row no event loop turn has passed since drain() began, so the job is still
    // unclaimed and must stay pending. In the second the handler is suspended in the gate, and the
    // row stays running.
    runner.reset();
    gate.open();
    awaitTask(std::move(drain));

    // The job was claimed but not completed: the next process start recovers it.
    QCOMPARE(fixture.job(id).status, insideTheHandler ? JobStatus::running : JobStatus::pending);
}

// The moc output is included below because the Q_OBJECT classes are defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestJobRunner)
#include "test_job_runner.moc"
