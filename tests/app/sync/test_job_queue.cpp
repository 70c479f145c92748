// The job queue on a real database file with a fake clock: uniqueness, due times, retry
// pauses, pruning, recovery between the two engines, and concurrent claims.

#include "await_task.h"
#include "data/app_database.h"
#include "sync/job_queue.h"
#include "sync_job_rows.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace ketravo;
using ketravo::test::awaitTask;

namespace {

// A whole second, so it compares equal to a time read back from the table, where fractions are
// dropped.
const QDateTime processStart = QDateTime::fromSecsSinceEpoch(1'800'000'000);
// Being a qint64, it makes products such as 6 * day qint64 as well, which is the type the
// ageSeconds column needs.
constexpr qint64 day = 24 * 60 * 60;

// One database file, and a queue on a connection to it whose clock the test sets.
// Queues given the same claims are the two engines of one process.
class QueueFixture
{
public:
    // The default argument is evaluated at each call, so fixtures built without claims get
    // separate sets and behave like two processes. The clock lambda captures this and reads now at
    // every call: a test moves time by assigning now, and a fixture must not be copied or moved.
    explicit QueueFixture(const QString& path,
                          std::shared_ptr<ClaimedJobs> claims = std::make_shared<ClaimedJobs>())
        : database(path)
        , queue(
              database, 5, [this] { return now; }, std::move(claims))
    {}

    // Reads the table, not the queue's answer, and throws if the row is gone, so use it just for
    // jobs that must still exist.
    SyncJob job(qint64 id) { return test::storedJob(database, id); }

    // Goes round the queue to create rows in states that enqueue does not produce, such as a job
    // that is already done or already has attempts.
    qint64 insertJob(SyncJobsCompanion values)
    {
        return awaitTask(database.insert(std::move(values)));
    }

    // The order of these members matters: the queue uses the database and the clock, so both are
    // declared first and are destroyed after it.
    QDateTime now = processStart.addSecs(60);
    AppDatabase database;
    JobQueue queue;
};

// The directory is removed with this object, so declare it before the fixtures that open the file;
// they are then destroyed, and their connections closed, first.
class TempFile
{
public:
    QString path() const { return _directory.filePath(QStringLiteral("ketravo.sqlite")); }

private:
    QTemporaryDir _directory;
};

const JobQueue::Payload notePayload = {{"noteId", "n1"}, {"title", "Plan"}};
// The same pairs as notePayload in the other order: equal in meaning, but different as stored
// text.
const JobQueue::Payload reorderedPayload = {{"title", "Plan"}, {"noteId", "n1"}};

} // namespace

class TestJobQueue : public QObject
{
    Q_OBJECT

private slots:
    void enqueueWritesAPendingJobDueNow();
    void enqueueAddsAJobEveryTime();
    void enqueueUniqueReusesOnlyALiveIdenticalJob_data();
    void enqueueUniqueReusesOnlyALiveIdenticalJob();
    void claimTakesOnlyDuePendingJobs_data();
    void claimTakesOnlyDuePendingJobs();
    void claimTakesTheOldestAndSpendsNoAttempt();
    void failWaitsLongerEachTimeThenGivesUp_data();
    void failWaitsLongerEachTimeThenGivesUp();
    void failOnADeletedJobWritesNothing();
    void deferKeepsTheAttempts();
    void pruneDeletesOnlyOldFinishedJobs_data();
    void pruneDeletesOnlyOldFinishedJobs();
    void recoveryResetsEveryJobThisProcessDidNotClaim_data();
    void recoveryResetsEveryJobThisProcessDidNotClaim();
    void twoConnectionsNeverClaimTheSameJob();
    void itemJobWaitsWhileAnotherForTheSameItemRuns();
};

void TestJobQueue::enqueueWritesAPendingJobDueNow()
{
    TempFile file;
    QueueFixture fixture(file.path());
    // A clock between two seconds shows what storing does to the fraction.
    fixture.now = processStart.addMSecs(700);

    const qint64 id = awaitTask(fixture.queue.enqueue(JobType::pushNote, notePayload));

    const SyncJob job = fixture.job(id);
    QCOMPARE(job.type, JobType::pushNote);
    QCOMPARE(job.payloadJson, QStringLiteral(R"({"noteId":"n1","title":"Plan"})"));
    QCOMPARE(job.status, JobStatus::pending);
    QCOMPARE(job.attempts, 0);
    QCOMPARE(job.lastError, std::nullopt);
    // The 700 ms are cut off, not rounded. Rounding up would store a due time 300 ms ahead of the
    // clock, and the claim below would come back empty.
    QCOMPARE(job.nextAttemptAt, processStart);
    QCOMPARE(job.createdAt, processStart);
    // Stored in whole seconds, yet due within the same second.
    const auto claimed = awaitTask(fixture.queue.claimNext());
    QVERIFY(claimed);
    QCOMPARE(claimed->id, id);
}

// Plain enqueue does not look for an identical job, so the second call gets a row of its own;
// enqueueUnique below is the one that does.
void TestJobQueue::enqueueAddsAJobEveryTime()
{
    TempFile file;
    QueueFixture fixture(file.path());

    const qint64 first = awaitTask(fixture.queue.enqueue(JobType::pushNote, notePayload));
    const qint64 second = awaitTask(fixture.queue.enqueue(JobType::pushNote, notePayload));

    QVERIFY(first != second);
}

void TestJobQueue::enqueueUniqueReusesOnlyALiveIdenticalJob_data()
{
    // Each row describes the job already in the table and the second request; reused tells whether
    // that request must get the first job's id back.
    QTest::addColumn<JobStatus>("existingStatus");
    QTest::addColumn<JobType>("type");
    QTest::addColumn<bool>("reordered");
    QTest::addColumn<bool>("reused");

    QTest::newRow("pending") << JobStatus::pending << JobType::pushNote << false << true;
    QTest::newRow("running") << JobStatus::running << JobType::pushNote << false << true;
    QTest::newRow("done") << JobStatus::done << JobType::pushNote << false << false;
    QTest::newRow("failed") << JobStatus::failed << JobType::pushNote << false << false;
    // Identity is decided on the payload's text, so the same pairs in another order count as a
    // different job and add a row.
    QTest::newRow("keys in another order")
        << JobStatus::pending << JobType::pushNote << true << false;
    QTest::newRow("another type") << JobStatus::pending << JobType::pullNotes << false << false;
}

void TestJobQueue::enqueueUniqueReusesOnlyALiveIdenticalJob()
{
    QFETCH(JobStatus, existingStatus);
    QFETCH(JobType, type);
    QFETCH(bool, reordered);
    QFETCH(bool, reused);
    TempFile file;
    QueueFixture fixture(file.path());
    const qint64 existing = awaitTask(fixture.queue.enqueueUnique(JobType::pushNote, notePayload));
    // The job is created as pending through the queue and then forced into the state under test,
    // so its payload text is exactly what the queue writes.
    awaitTask(fixture.database.update(SyncJobsTable::id == existing,
                                      SyncJobsCompanion{.status = existingStatus}));

    const qint64 id =
        awaitTask(fixture.queue.enqueueUnique(type, reordered ? reorderedPayload : notePayload));

    QCOMPARE(id == existing, reused);
    // The count catches a call that returns the old id but still inserts a row.
    QCOMPARE(awaitTask(fixture.database.count(Query<SyncJobsTable>())), reused ? 1 : 2);
}

void TestJobQueue::claimTakesOnlyDuePendingJobs_data()
{
    QTest::addColumn<JobStatus>("status");
    QTest::addColumn<qint64>("dueInSeconds");
    QTest::addColumn<bool>("claimed");

    QTest::newRow("pending, due earlier") << JobStatus::pending << qint64(-5) << true;
    // The due time is inclusive: a job due at exactly the clock's second can be claimed.
    QTest::newRow("pending, due this second") << JobStatus::pending << qint64(0) << true;
    QTest::newRow("pending, due in 3 s") << JobStatus::pending << qint64(3) << false;
    QTest::newRow("running") << JobStatus::running << qint64(-5) << false;
    QTest::newRow("done") << JobStatus::done << qint64(-5) << false;
    QTest::newRow("failed") << JobStatus::failed << qint64(-5) << false;
}

void TestJobQueue::claimTakesOnlyDuePendingJobs()
{
    QFETCH(JobStatus, status);
    QFETCH(qint64, dueInSeconds);
    QFETCH(bool, claimed);
    TempFile file;
    QueueFixture fixture(file.path());
    const qint64 id = fixture.insertJob(SyncJobsCompanion::insert(
        JobType::pushTask, status, {.nextAttemptAt = fixture.now.addSecs(dueInSeconds)}));

    const auto job = awaitTask(fixture.queue.claimNext());

    QCOMPARE(job.has_value(), claimed);
    // A claim must show in the table, not just in the returned copy, and a job passed over must
    // keep the status it had.
    QCOMPARE(fixture.job(id).status, claimed ? JobStatus::running : status);
}

void TestJobQueue::claimTakesTheOldestAndSpendsNoAttempt()
{
    TempFile file;
    QueueFixture fixture(file.path());
    // The newer job is inserted first, so it has the lower id. A claim that went by id instead of
    // createdAt would take the wrong one.
    const qint64 newer = fixture.insertJob(SyncJobsCompanion::insert(
        JobType::pushNote, JobStatus::pending, {.createdAt = fixture.now.addSecs(-10)}));
    const qint64 older =
        fixture.insertJob(SyncJobsCompanion::insert(JobType::pullNotes, JobStatus::pending,
                                                    {.attempts = qint64(2),
                                                     .lastError = std::optional<QString>("offline"),
                                                     .createdAt = fixture.now.addSecs(-20)}));

    const auto first = awaitTask(fixture.queue.claimNext());
    QVERIFY(first);
    QCOMPARE(first->id, older);
    QCOMPARE(first->status, JobStatus::running);
    // Claiming leaves the count at 2: an attempt is spent when a job fails, not when it starts.
    // The last error is kept as well.
    QCOMPARE(first->attempts, 2);
    QCOMPARE(first->lastError, std::optional<QString>("offline"));
    QCOMPARE(fixture.job(older).attempts, 2);

    const auto second = awaitTask(fixture.queue.claimNext());
    QVERIFY(second);
    QCOMPARE(second->id, newer);
    // Both jobs are running by now, so a third claim finds nothing even though their due times
    // have passed.
    QVERIFY(!awaitTask(fixture.queue.claimNext()));
}

void TestJobQueue::failWaitsLongerEachTimeThenGivesUp_data()
{
    QTest::addColumn<qint64>("attemptsBefore");
    QTest::addColumn<bool>("givenUp");
    QTest::addColumn<JobStatus>("status");
    QTest::addColumn<qint64>("pauseSeconds");

    // The pause doubles with each failure, as 2 to the power of the new attempt count: 2 s after
    // the first, 4 s after the second, 16 s after the fourth. The fifth failure reaches the limit
    // of 5 given to the queue in the fixture, so the job is given up instead.
    QTest::newRow("first failure") << qint64(0) << false << JobStatus::pending << qint64(2);
    QTest::newRow("second failure") << qint64(1) << false << JobStatus::pending << qint64(4);
    QTest::newRow("fourth failure") << qint64(3) << false << JobStatus::pending << qint64(16);
    QTest::newRow("fifth failure") << qint64(4) << true << JobStatus::failed << qint64(0);
}

void TestJobQueue::failWaitsLongerEachTimeThenGivesUp()
{
    QFETCH(qint64, attemptsBefore);
    QFETCH(bool, givenUp);
    QFETCH(JobStatus, status);
    QFETCH(qint64, pauseSeconds);
    TempFile file;
    QueueFixture fixture(file.path());
    fixture.insertJob(SyncJobsCompanion::insert(JobType::pushNote, JobStatus::pending,
                                                {.attempts = attemptsBefore}));
    const auto claimed = awaitTask(fixture.queue.claimNext());
    QVERIFY(claimed);
    // Despite its name this is the due time the row holds after the claim. A job that is given up
    // must keep it unchanged.
    const QDateTime claimedAt = fixture.job(claimed->id).nextAttemptAt;
    // Time passes between claim and failure, so the check below can tell which of the two the
    // pause counts from. In the fourth-failure row the job is due 7 + 16 = 23 s after the claim.
    fixture.now = fixture.now.addSecs(7);

    QCOMPARE(awaitTask(fixture.queue.fail(claimed->id, "HTTP 503")), givenUp);

    const SyncJob job = fixture.job(claimed->id);
    QCOMPARE(job.status, status);
    QCOMPARE(job.attempts, attemptsBefore + 1);
    QCOMPARE(job.lastError, std::optional<QString>("HTTP 503"));
    QCOMPARE(job.nextAttemptAt, givenUp ? claimedAt : fixture.now.addSecs(pauseSeconds));
    // Neither outcome can be claimed right away: one job is pending but not due yet, the other is
    // failed.
    QCOMPARE(awaitTask(fixture.queue.claimNext()).has_value(), false);
}

void TestJobQueue::failOnADeletedJobWritesNothing()
{
    TempFile file;
    QueueFixture fixture(file.path());
    const qint64 id = awaitTask(fixture.queue.enqueue(JobType::pushNote, notePayload));
    // Empties the job table while the caller still holds an id, as happens when the data is
    // cleared under a running job.
    awaitTask(fixture.database.clearAllUserData());

    // False means "not given up". A missing row must not be reported as a final failure, nor be
    // written back into the cleared table.
    QCOMPARE(awaitTask(fixture.queue.fail(id, "gone")), false);
    QCOMPARE(awaitTask(fixture.database.count(Query<SyncJobsTable>())), 0);
}

void TestJobQueue::deferKeepsTheAttempts()
{
    TempFile file;
    QueueFixture fixture(file.path());
    // Three attempts are already spent, so a deferral that counted as a failure would show 4 here.
    const qint64 id = fixture.insertJob(SyncJobsCompanion::insert(
        JobType::uploadAudio, JobStatus::running, {.attempts = qint64(3)}));

    awaitTask(fixture.queue.deferWithoutAttempt(id, "signed out"));

    const SyncJob job = fixture.job(id);
    QCOMPARE(job.status, JobStatus::pending);
    QCOMPARE(job.attempts, 3);
    QCOMPARE(job.lastError, std::optional<QString>("signed out"));
    // The pause is a fixed 30 s from now; it does not grow with the attempts as the pause after a
    // failure does.
    QCOMPARE(job.nextAttemptAt, fixture.now.addSecs(30));
}

void TestJobQueue::pruneDeletesOnlyOldFinishedJobs_data()
{
    QTest::addColumn<JobStatus>("status");
    QTest::addColumn<qint64>("ageSeconds");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("done, 6 days") << JobStatus::done << 6 * day << false;
    // The limit itself is kept: 7 days are 604800 s, and a job is deleted from 604801 s on.
    QTest::newRow("done, exactly 7 days") << JobStatus::done << 7 * day << false;
    QTest::newRow("done, 7 days and a second") << JobStatus::done << 7 * day + 1 << true;
    QTest::newRow("failed, 8 days") << JobStatus::failed << 8 * day << true;
    // Work that is not finished is kept at any age, or an edit waiting for a long time would be
    // lost.
    QTest::newRow("pending, 30 days") << JobStatus::pending << 30 * day << false;
    QTest::newRow("running, 30 days") << JobStatus::running << 30 * day << false;
}

void TestJobQueue::pruneDeletesOnlyOldFinishedJobs()
{
    QFETCH(JobStatus, status);
    QFETCH(qint64, ageSeconds);
    QFETCH(bool, deleted);
    TempFile file;
    QueueFixture fixture(file.path());
    fixture.insertJob(SyncJobsCompanion::insert(JobType::pullTasks, status,
                                                {.createdAt = fixture.now.addSecs(-ageSeconds)}));

    // pruneFinished returns how many rows it deleted, and the count on the next line checks that
    // against the table.
    QCOMPARE(awaitTask(fixture.queue.pruneFinished()), deleted ? 1 : 0);
    QCOMPARE(awaitTask(fixture.database.count(Query<SyncJobsTable>())), deleted ? 0 : 1);
}

void TestJobQueue::recoveryResetsEveryJobThisProcessDidNotClaim_data()
{
    QTest::addColumn<qint64>("claimedSecondsBeforeStart");
    QTest::newRow("claimed before this process started") << qint64(1);
    QTest::newRow("claimed in the second this process started") << qint64(0);
    // A negative value puts the claim after the start: processStart.addSecs(30). To the new
    // process that claim lies in the future, so recovery cannot go by comparing times and has to
    // go by the set of claimed jobs.
    QTest::newRow("claimed before the clock stepped back") << qint64(-30);
}

void TestJobQueue::recoveryResetsEveryJobThisProcessDidNotClaim()
{
    QFETCH(qint64, claimedSecondsBeforeStart);
    TempFile file;
    {
        // A process that claimed a job and ended without finishing it.
        QueueFixture ended(file.path());
        ended.now = processStart.addSecs(-claimedSecondsBeforeStart);
        awaitTask(ended.queue.enqueue(JobType::pushNote, notePayload));
        // Gives the job a history, two attempts and an error, so the checks below can show that
        // recovery neither spends an attempt nor wipes the error.
        awaitTask(ended.database.update(
            SyncJobsTable::status == JobStatus::pending,
            SyncJobsCompanion{.attempts = qint64(2),
                              .lastError = std::optional<QString>("timeout")}));
        // The claim is left open: the block ends with the row still running, and the set that knew
        // of the claim is destroyed with the fixture.
        QVERIFY(awaitTask(ended.queue.claimNext()));
    }
    // One set for both fixtures makes them two engines of the same process, and the ended
    // fixture's claim is not in it.
    const auto claims = std::make_shared<ClaimedJobs>();
    QueueFixture main(file.path(), claims);
    main.now = processStart;
    // Read while the interrupted job is the single row in the table; after the drawer's enqueue
    // the query could match two.
    const qint64 interrupted = awaitTask(main.database.selectOne(Query<SyncJobsTable>()))->id;
    QueueFixture drawer(file.path(), claims);
    drawer.now = processStart;
    // Another item: a job for the interrupted one's note waits until that job is recovered.
    const qint64 drawersJob =
        awaitTask(drawer.queue.enqueue(JobType::pushTask, JobQueue::Payload{{"taskId", "t1"}}));
    // The interrupted job still counts as running, so the drawer gets its own job and enters it in
    // the shared set.
    QCOMPARE(awaitTask(drawer.queue.claimNext())->id, drawersJob);
    // Moves the main clock alone, so the recovered due time can be told apart from the start time.
    main.now = main.now.addSecs(5);

    awaitTask(main.queue.recoverInterruptedJobs());

    const SyncJob recovered = main.job(interrupted);
    QCOMPARE(recovered.status, JobStatus::pending);
    // Due at once, whatever was stored before. In the row with -30 the job was enqueued as due 30
    // s after the start, and recovery brings that forward to 5 s, so the claim below can take it.
    QCOMPARE(recovered.nextAttemptAt, main.now);
    QCOMPARE(recovered.attempts, 2);
    QCOMPARE(recovered.lastError, std::optional<QString>("timeout"));
    // The main engine did not claim this job itself; it is spared because the drawer's claim is in
    // the shared set. Resetting it would let it run twice.
    QCOMPARE(main.job(drawersJob).status, JobStatus::running);

    // Claimed again by the main engine: the drawer's recovery leaves it alone.
    QCOMPARE(awaitTask(main.queue.claimNext())->id, interrupted);
    awaitTask(drawer.queue.recoverInterruptedJobs());
    QCOMPARE(main.job(interrupted).status, JobStatus::running);
}

// The fixtures are given no common claims, so each has its own set and the database file alone
// must keep the two apart, as between separate processes.
void TestJobQueue::twoConnectionsNeverClaimTheSameJob()
{
    TempFile file;
    QueueFixture first(file.path());
    QueueFixture second(file.path());
    constexpr int jobs = 300;
    awaitTask(first.database.transaction([](DatabaseSession& session) {
        for (int i = 0; i < jobs; ++i) {
            // Due a minute before the fixtures' clocks, so no claim comes back empty because of
            // the time.
            session.insert(SyncJobsCompanion::insert(JobType::pushNote, JobStatus::pending,
                                                     {.nextAttemptAt = processStart}));
        }
    }));
    QList<qint64> claimedByFirst;
    QList<qint64> claimedBySecond;

    // Each round asks both connections at once, so every claim races one on the other.
    for (;;) {
        auto firstClaim = first.queue.claimNext();
        auto secondClaim = second.queue.claimNext();
        const auto firstJob = awaitTask(std::move(firstClaim));
        const auto secondJob = awaitTask(std::move(secondClaim));
        // One empty answer is not the end: when a single job is left, one side gets it and the
        // other gets nothing. The loop stops when both come back empty in the same round.
        if (!firstJob && !secondJob) {
            break;
        }
        if (firstJob) {
            claimedByFirst.append(firstJob->id);
        }
        if (secondJob) {
            claimedBySecond.append(secondJob->id);
        }
    }

    QVERIFY(!claimedByFirst.isEmpty());
    QVERIFY(!claimedBySecond.isEmpty());
    QSet<qint64> distinct(claimedByFirst.begin(), claimedByFirst.end());
    distinct.unite(QSet<qint64>(claimedBySecond.begin(), claimedBySecond.end()));
    // The two checks work together. A total of 300 with 299 distinct ids would mean that one job
    // was claimed twice and another was missed.
    QCOMPARE(claimedByFirst.size() + claimedBySecond.size(), jobs);
    QCOMPARE(distinct.size(), jobs);
}

void TestJobQueue::itemJobWaitsWhileAnotherForTheSameItemRuns()
{
    TempFile file;
    // Separate sets of claims again, so the drawer can learn that a note is busy just from the
    // rows in the shared file.
    QueueFixture main(file.path());
    QueueFixture drawer(file.path());
    // Steps the clock by a second after each job, because times are stored in whole seconds:
    // without the step the jobs would share a createdAt and the claim order would not be fixed.
    // Both clocks are moved together, so a job is due for either engine.
    const auto enqueue = [&](JobType type, const JobQueue::Payload& payload) {
        const qint64 id = awaitTask(main.queue.enqueue(type, payload));
        main.now = main.now.addSecs(1);
        drawer.now = main.now;
        return id;
    };
    const qint64 pushA = enqueue(JobType::pushNote, {{"noteId", "a"}});
    const qint64 uploadA = enqueue(JobType::uploadAudio, {{"noteId", "a"}});
    // A pull names no item, so no running job can hold it back.
    const qint64 pull = enqueue(JobType::pullNotes, JobQueue::Payload::object());
    const qint64 reorderT = enqueue(JobType::pushTask, {{"taskId", "t"}, {"reorder", true}});
    const qint64 pushT = enqueue(JobType::pushTask, {{"taskId", "t"}});
    const qint64 pushB = enqueue(JobType::pushNote, {{"noteId", "b"}});

    // Turns "nothing to claim" into 0, so that an empty answer can be compared like an id.
    const auto claim = [](QueueFixture& engine) {
        const std::optional<SyncJob> job = awaitTask(engine.queue.claimNext());
        return job ? job->id : qint64(0);
    };
    QCOMPARE(claim(main), pushA);
    // The other engine passes over the upload of the note being pushed, and over a
    // second push of a task whose first push runs.
    QCOMPARE(claim(drawer), pull);
    QCOMPARE(claim(drawer), reorderT);
    QCOMPARE(claim(drawer), pushB);
    // Two jobs are still pending and due, but the upload waits for pushA and pushT waits for
    // reorderT. The second of these runs in the other engine, so the wait holds across
    // connections.
    QCOMPARE(claim(main), qint64(0));
    // Each job is completed through the engine that claimed it; this frees note a and task t
    // together.
    awaitTask(main.queue.complete(pushA));
    awaitTask(drawer.queue.complete(reorderT));
    // The waiting jobs come back in order of age: uploadA was enqueued second and pushT fifth.
    QCOMPARE(claim(drawer), uploadA);
    QCOMPARE(claim(main), pushT);
}

QTEST_GUILESS_MAIN(TestJobQueue)
#include "test_job_queue.moc"
