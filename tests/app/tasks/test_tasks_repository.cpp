// TasksRepository on a real database file against the dev server: local writes
// (positions, priority columns, clearing, pinning, reorder), the streams, the
// pushes with their 404 and 5xx rules, a deletion undone after the server has it, the merge and
// reconcile rules of a pull over several pages, event adoption, task lists, and whole
// offline-to-server flows drained by the job runner.

#include "api/api_error.h"
#include "api/record_parse_error.h"
#include "await_task.h"
#include "dev_server_process.h"
#include "log_capture.h"
#include "memory_token_store.h"
#include "sync/job_runner.h"
#include "sync/realtime_sync.h"
#include "tasks/models/task_priority.h"
#include "tasks/task_job_handlers.h"
#include "tasks/tasks_repository.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::DevServerProcess;
using ketravo::test::LogCapture;
using ketravo::test::MemoryTokenStore;

namespace {

// Stands in as the first of the two event targets RealtimeSync is built with in the realtime test.
// Both coroutines finish at once and write nothing, so a change seen in the task table there comes
// through the repository.
class IgnoredEvents : public ServerEventTarget
{
public:
    QCoro::Task<void> adoptServerEvent(QString, std::optional<Json>) override { co_return; }
    QCoro::Task<void> removeServerDeleted(QString) override { co_return; }
};

template <typename T> struct Latest
{
    std::optional<T> value;
    int emissions = 0;
};

// Polls the condition while running the event loop, for up to ten seconds. The condition is tested
// before the deadline, so one that already holds returns true without processing an event, and one
// that never holds returns false instead of hanging the run.
bool eventually(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Network replies and resumed coroutines are delivered on this thread, so a plain sleep
        // here would keep the condition from ever changing.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

} // namespace

// Qt Test runs init and cleanup around each test slot, and a slot with a matching _data function
// runs once per data row with a fresh init each time. Tests may therefore count rows and jobs from
// zero. Only the server process outlives a single test.
class TasksRepositoryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newTaskGoesAboveEveryOther_data();
    void newTaskGoesAboveEveryOther();
    void priorityColumnsFollowTheLevel_data();
    void priorityColumnsFollowTheLevel();
    void updateWithClearDueDateClearsIt();
    void pinningChangesNothingElse();
    void completedTaskLeavesTheActiveStreamsBeforeAnyPush();
    void reorderNumbersTheTasksAndRecordsOnePushEach();
    void duplicateRemoteUidFailsTheLookup();

    void pushSendsTheFullStateWithNullsAndTagNames();
    void createAnsweredWithServerErrorStaysPending_data();
    void createAnsweredWithServerErrorStaysPending();
    void pullMergeKeepsNewerLocalEdits_data();
    void pullMergeKeepsNewerLocalEdits();
    void pullReadsEveryPageAndReconciles_data();
    void pullReadsEveryPageAndReconciles();
    void pullReconcilesOnlyACompleteSet();
    void pullStopsAtAPageWithNothingNew();
    void eventsAreAdopted();
    void serverDeletionKeepsPendingRows();
    void realtimeStreamBringsServerTasks();

    void taskCreatedOfflineIsPushedAndCompleted();
    void reorderedTasksArePushed();
    void editDuringAPushIsKeptAndPushedNext();
    void repeatedCreateOfOneTaskMakesOneServerTask();
    void deleteAnsweredWithNotFoundEndsSynced();
    void deletionUndoneAfterItReachedTheServer_data();
    void deletionUndoneAfterItReachedTheServer();
    void taskListCreatedOfflineIsPushedAndRenamed();
    void pulledTaskListsAreAdoptedAndRenamed();

private:
    // Runs every due job; returns the jobs that failed for good.
    int drain();
    // Reads every job in the queue table whatever its status, so finished and failed jobs are
    // counted too.
    QCoro::Task<std::vector<SyncJob>> jobs();
    // Writes a row straight into the database, past the repository, so no sync job is recorded for
    // it.
    Task insertRow(const QString& id, TasksCompanion rest);
    TaskDto serverTask(const QString& title);

    // Optional because the process starts in initTestCase and not when the test object is
    // constructed.
    std::optional<DevServerProcess> _server;
    std::unique_ptr<QTemporaryDir> _directory;
    // From here down each object is built from ones declared above it, and init creates them in
    // this order.
    std::unique_ptr<AppDatabase> _db;
    std::unique_ptr<JobQueue> _queue;
    std::unique_ptr<MemoryTokenStore> _tokens;
    std::unique_ptr<ApiClient> _client;
    std::unique_ptr<HttpTasksApi> _api;
    std::unique_ptr<TasksRepository> _repository;
    std::unique_ptr<JobRunner> _runner;
    // Raised by the runner's failure callback and set back to zero only in init.
    int _failedForGood = 0;
};

void TasksRepositoryTest::initTestCase()
{
    _server.emplace();
}

void TasksRepositoryTest::init()
{
    // One server process serves every test, so what the previous one left there has to go first.
    // Tests such as the paging ones compare the whole server list with what they created
    // themselves.
    _server->control(QStringLiteral("/__test/reset"));
    _directory = std::make_unique<QTemporaryDir>();
    // A new file in a new directory for each test, so no row or job carries over.
    _db = std::make_unique<AppDatabase>(_directory->filePath(QStringLiteral("ketravo.sqlite")));
    _queue = std::make_unique<JobQueue>(*_db, 1);
    _tokens = std::make_unique<MemoryTokenStore>();
    // The token has to be in the store before the first request, since the tests call the API
    // without signing in.
    _tokens->updateAccessToken(_server->demoAccessToken(), std::nullopt);
    _client = std::make_unique<ApiClient>(
        AppConfig(AppEnvironment::localDev, _server->baseUrl().toString()), *_tokens);
    _api = std::make_unique<HttpTasksApi>(*_client);
    _repository = std::make_unique<TasksRepository>(*_api, *_db, *_queue);
    _failedForGood = 0;
    JobRunner::Handlers handlers;
    // The handlers must be in the map before it is moved into the runner below.
    registerTaskJobHandlers(handlers, *_repository);
    // The callback runs for a job that has failed for good and only counts it. Tests learn of such
    // failures through the number drain returns, because a failed job does not throw out of the
    // drain.
    _runner = std::make_unique<JobRunner>(
        *_queue, std::move(handlers),
        [this](const SyncJob&, const std::exception_ptr&) { ++_failedForGood; });
}

void TasksRepositoryTest::cleanup()
{
    // Takes things down in the reverse order of init, so nothing outlives an object it was built
    // from, and the database is closed before its directory is removed.
    _runner.reset();
    _repository.reset();
    _api.reset();
    _client.reset();
    _tokens.reset();
    _queue.reset();
    _db.reset();
    _directory.reset();
}

// The count covers the whole test so far and not just this call: after one permanent failure, a
// later drain without failures still returns 1.
int TasksRepositoryTest::drain()
{
    awaitTask(_runner->drain());
    return _failedForGood;
}

QCoro::Task<std::vector<SyncJob>> TasksRepositoryTest::jobs()
{
    // Ordering by id gives tests a fixed sequence, which those reading the first or second job by
    // index rely on.
    return _db->select(Query<SyncJobsTable>().orderBy(SyncJobsTable::id));
}

// Fills in what the caller left out, inserts, and reads the row back through the repository, so
// the returned task has the values as the database stores them, column defaults included. The id
// argument replaces an id set in the companion.
Task TasksRepositoryTest::insertRow(const QString& id, TasksCompanion rest)
{
    TasksCompanion values = rest;
    values.id = id;
    if (!values.title.isPresent()) {
        values.title = id;
    }
    // By default the row looks as if it already matched the server. A test about unsent edits has
    // to pass pendingPush itself.
    if (!values.syncState.isPresent()) {
        values.syncState = TaskSyncState::synced;
    }
    awaitTask(_db->insert(values));
    return *awaitTask(_repository->taskById(id));
}

// Creates the task through the API alone, so the local database knows nothing of it until a pull
// or an event brings it.
TaskDto TasksRepositoryTest::serverTask(const QString& title)
{
    return awaitTask(_api->create(TaskCreateDto{.title = title}));
}

// The expected position is one below the lowest existing one: -3, 0 and 5 give -4.
void TasksRepositoryTest::newTaskGoesAboveEveryOther_data()
{
    QTest::addColumn<QList<qint64>>("positions");
    QTest::addColumn<qint64>("expected");
    // With no rows the lowest position counts as 0, which gives -1.
    QTest::newRow("empty table") << QList<qint64>() << qint64(-1);
    QTest::newRow("spread") << QList<qint64>{-3, 0, 5} << qint64(-4);
    // The lowest here is 2, so the answer is 1. A rule that started from 0 would give -1 and fail
    // this row.
    QTest::newRow("all positive") << QList<qint64>{2, 9} << qint64(1);
}

void TasksRepositoryTest::newTaskGoesAboveEveryOther()
{
    QFETCH(QList<qint64>, positions);
    QFETCH(qint64, expected);
    for (qsizetype i = 0; i < positions.size(); ++i) {
        insertRow(QStringLiteral("t%1").arg(i), {.position = positions[i]});
    }
    const Task task = awaitTask(_repository->createTask(QStringLiteral("New")));
    QCOMPARE(task.position, expected);
}

void TasksRepositoryTest::priorityColumnsFollowTheLevel_data()
{
    QTest::addColumn<qint64>("level");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("color");
    QTest::newRow("high") << qint64(2) << "P2" << priorityColorText(TaskPriority::high);
    // Level 7 is stored as it is, but its label and colour fall back to those of P4.
    QTest::newRow("out of range") << qint64(7) << "P4"
                                  << "#94A3B8";
}

void TasksRepositoryTest::priorityColumnsFollowTheLevel()
{
    QFETCH(qint64, level);
    QFETCH(QString, label);
    QFETCH(QString, color);
    const Task created = awaitTask(_repository->createTask(
        QStringLiteral("Plan"), {.priority = level, .tags = {"home", "work"}}));
    QCOMPARE(created.priority, level);
    QCOMPARE(created.priorityLabel, label);
    QCOMPARE(created.priorityColor, color);
    QCOMPARE(created.status, QStringLiteral("open"));
    // Tags exist only as names before the first push. Their uids come from the server, as the push
    // test below shows.
    QCOMPARE(created.tagsJson, QStringLiteral(R"([{"name":"home"},{"name":"work"}])"));
    QCOMPARE(created.syncState, TaskSyncState::pendingPush);
    // Both times must come from a single reading of the clock; two readings could differ and fail
    // this comparison.
    QCOMPARE(created.createdAt, created.updatedAt);
    const std::vector<SyncJob> queued = awaitTask(jobs());
    // Creating the task also records its push, and the payload names only the task. The job
    // carries no copy of the fields, so the push has to take them from the row when it runs.
    QCOMPARE(queued.size(), std::size_t(1));
    QCOMPARE(queued[0].type, JobType::pushTask);
    QCOMPARE(queued[0].payloadJson, QStringLiteral(R"({"taskId":"%1"})").arg(created.id));

    // Only the priority is set. Label and colour must follow it from P2 to P1, while the title,
    // left unset, stays as it was.
    TaskChanges changes;
    changes.priority = 1;
    awaitTask(_repository->updateTask(created.id, changes));
    const Task updated = *awaitTask(_repository->taskById(created.id));
    QCOMPARE(updated.priorityLabel, QStringLiteral("P1"));
    QCOMPARE(updated.priorityColor, priorityColorText(TaskPriority::urgent));
    QCOMPARE(updated.title, QStringLiteral("Plan"));
}

void TasksRepositoryTest::updateWithClearDueDateClearsIt()
{
    const QDateTime due(QDate(2025, 3, 7), QTime(0, 0));
    const Task task = insertRow(QStringLiteral("t"), {.dueDate = std::optional(due)});
    TaskChanges changes;
    // A new date and the clear flag are given together to show that the flag wins; the date set
    // here must not be stored.
    changes.dueDate = due.addDays(1);
    changes.clearDueDate = true;
    awaitTask(_repository->updateTask(task.id, changes));
    const Task updated = *awaitTask(_repository->taskById(task.id));
    QVERIFY(!updated.dueDate);
    QCOMPARE(updated.syncState, TaskSyncState::pendingPush);
    // The one job comes from the update, since insertRow records none.
    QCOMPARE(awaitTask(jobs()).size(), std::size_t(1));
}

// A pin is local: it is not sent to the server and does not count as an edit.
void TasksRepositoryTest::pinningChangesNothingElse()
{
    const Task task = insertRow(QStringLiteral("t"), {});
    awaitTask(_repository->setPinned(task.id, true));
    const Task pinned = *awaitTask(_repository->taskById(task.id));
    QVERIFY(pinned.pinned);
    // With the pin taken off again, the row equals the original in every compared field. A changed
    // updatedAt or syncState would show up here.
    QCOMPARE(pinned.copyWith({.pinned = false}), task);
    QVERIFY(awaitTask(jobs()).empty());
}

void TasksRepositoryTest::completedTaskLeavesTheActiveStreamsBeforeAnyPush()
{
    const Task first = awaitTask(_repository->createTask(QStringLiteral("First")));
    const Task second = awaitTask(_repository->createTask(QStringLiteral("Second")));
    const auto active = _repository->watchActiveTasks();
    const auto count = _repository->watchOpenTaskCount();
    std::vector<Task> activeTasks;
    // A count cannot be -1, so the wait below cannot pass on this starting value before the stream
    // has delivered.
    qint64 openCount = -1;
    // Declared after the variables the callbacks write to, so it is destroyed before them.
    QObject context;
    active->subscribe(&context, [&](const std::vector<Task>& tasks) { activeTasks = tasks; });
    count->subscribe(&context, [&](qint64 value) { openCount = value; });
    QVERIFY(eventually([&] { return activeTasks.size() == 2 && openCount == 2; }));
    // The first task got position -1 and the second -2, and the lower position is listed first.
    QCOMPARE(activeTasks[0].id, second.id);

    // Nothing is drained in this test, so each change the streams show comes from the local write
    // alone.
    awaitTask(_repository->completeTask(first.id));
    QVERIFY(eventually([&] { return activeTasks.size() == 1 && openCount == 1; }));
    QCOMPARE(activeTasks[0].id, second.id);
    const Task completed = *awaitTask(_repository->taskById(first.id));
    QCOMPARE(completed.status, QStringLiteral("completed"));
    QVERIFY(completed.completedAt);

    awaitTask(_repository->deleteTask(second.id));
    QVERIFY(eventually([&] { return activeTasks.empty() && openCount == 0; }));
    // A deleted task keeps its row, marked as deleted, which is why restoring it can bring it back
    // into the stream.
    awaitTask(_repository->restoreTask(second.id));
    QVERIFY(eventually([&] { return activeTasks.size() == 1; }));
}

void TasksRepositoryTest::reorderNumbersTheTasksAndRecordsOnePushEach()
{
    const Task a = insertRow(QStringLiteral("a"), {.position = qint64(-1)});
    const Task b = insertRow(QStringLiteral("b"), {.position = qint64(-2)});
    const Task c = insertRow(QStringLiteral("c"), {.position = qint64(-3)});
    // The rows start in the order c, b, a by position. The list passed in is numbered from 0, so
    // a, c and b end up at 0, 1 and 2.
    awaitTask(_repository->reorder({a.id, c.id, b.id}));
    QCOMPARE(awaitTask(_repository->taskById(a.id))->position, 0);
    QCOMPARE(awaitTask(_repository->taskById(c.id))->position, 1);
    QCOMPARE(awaitTask(_repository->taskById(b.id))->position, 2);
    QCOMPARE(awaitTask(_repository->taskById(b.id))->syncState, TaskSyncState::pendingPush);
    // One job for each task in the list. The second belongs to c, the second id passed to reorder.
    const std::vector<SyncJob> queued = awaitTask(jobs());
    QCOMPARE(queued.size(), std::size_t(3));
    // Each push says it carries a reorder, so that it sends the new position.
    QCOMPARE(queued[1].payloadJson, QStringLiteral(R"({"taskId":"c","reorder":true})"));
}

// Two local rows for one server task leave no right answer to a lookup by server uid, so it must
// throw and name the uid instead of picking one row.
void TasksRepositoryTest::duplicateRemoteUidFailsTheLookup()
{
    insertRow(QStringLiteral("one"), {.remoteUid = std::optional<QString>("shared-uid")});
    insertRow(QStringLiteral("two"), {.remoteUid = std::optional<QString>("shared-uid")});
    try {
        awaitTask(_repository->taskByRemoteUid(QStringLiteral("shared-uid")));
        QFAIL("two rows with one server uid were not reported");
    } catch (const std::runtime_error& error) {
        QVERIFY(QString::fromUtf8(error.what()).contains(QStringLiteral("shared-uid")));
    }
    // The deletion has to fail for the same reason; removing whichever row came first could drop
    // the wrong one.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             awaitTask(_repository->removeServerDeleted("shared-uid")));
}

void TasksRepositoryTest::pushSendsTheFullStateWithNullsAndTagNames()
{
    const TaskListDto list = awaitTask(_api->createTaskList(std::nullopt, QStringLiteral("L")));
    // The server copy starts with a due date, a list and a tag, none of which the local row below
    // has.
    const TaskCreateDto body{.title = "Server",
                             .dueDate = QDateTime::currentDateTime(),
                             .listUid = list.uid,
                             .tags = {"old"}};
    const TaskDto onServer = awaitTask(_api->create(body));
    // Of the three tag entries only the first has a name. The entry with just a uid and the plain
    // string cannot be sent as tag names and are left out of the push.
    insertRow(QStringLiteral("local"),
              {.remoteUid = std::optional(onServer.uid),
               .title = QStringLiteral("Edited"),
               .tagsJson = QStringLiteral(R"([{"name":"home"},{"uid":"only-uid"},"text"])"),
               .syncState = TaskSyncState::pendingPush});
    // Calls the push directly, without queue or runner, so an exception from it would reach the
    // test.
    awaitTask(_repository->pushTask(QStringLiteral("local")));

    const TaskDto pushed = awaitTask(_api->getDetail(onServer.uid)).task;
    QCOMPARE(pushed.title, QStringLiteral("Edited"));
    // The local row has no due date and no list, so the push must send both as explicit nulls.
    // Leaving the fields out of the request would let the server keep its old values.
    QVERIFY(!pushed.dueDate);
    QVERIFY(!pushed.listUid);
    QCOMPARE(pushed.tags.size(), std::size_t(1));
    QCOMPARE(pushed.tags[0].name, QStringLiteral("home"));
    const Task row = *awaitTask(_repository->taskById(QStringLiteral("local")));
    QCOMPARE(row.syncState, TaskSyncState::synced);
    // The server's answer is written back into the row, which is how the local tag gets its uid.
    QVERIFY(row.tagsJson.contains(pushed.tags[0].uid));
}

void TasksRepositoryTest::createAnsweredWithServerErrorStaysPending_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("jobFails");
    // After a 5xx answer the server may or may not have made the task, so sending the create again
    // could make a second one. A 422 is a clear refusal and fails the job.
    QTest::newRow("503 is left pending") << 503 << false;
    QTest::newRow("422 fails the job") << 422 << true;
}

void TasksRepositoryTest::createAnsweredWithServerErrorStaysPending()
{
    QFETCH(int, status);
    QFETCH(bool, jobFails);
    const Task task = awaitTask(_repository->createTask(QStringLiteral("Flaky")));
    // The fault has to be in place before the drain. Creating the task above is a local write and
    // sends no request.
    _server->control(QStringLiteral("/__test/faults"), QJsonObject{
                                                           {"method", "POST"},
                                                           {"path_prefix", "/api/v1/tasks"},
                                                           {"status", status},
                                                       });
    const LogCapture log;
    QCOMPARE(drain(), jobFails ? 1 : 0);
    const Task row = *awaitTask(_repository->taskById(task.id));
    QCOMPARE(row.syncState, TaskSyncState::pendingPush);
    // No uid was learned from the failed create, so the row still counts as never pushed.
    QVERIFY(!row.remoteUid);
    QCOMPARE(log.contains(QStringLiteral("[TasksRepository] create failed (503) — not retrying to "
                                         "avoid duplicate tasks; left pending for %1.")
                              .arg(task.id)),
             !jobFails);
    // With 503 the job ends as done although the row is still pending: the job is finished with,
    // the task is not. Only the 422 marks the job as failed.
    QCOMPARE(awaitTask(jobs()).front().status, jobFails ? JobStatus::failed : JobStatus::done);
}

void TasksRepositoryTest::pullMergeKeepsNewerLocalEdits_data()
{
    // The local time relative to the whole second of the server copy's time.
    QTest::addColumn<int>("localOffsetSeconds");
    // Whether the copy's own columns are written; the user's never are.
    QTest::addColumn<bool>("serverColumns");
    QTest::newRow("local edit one second newer") << 1 << false;
    // The server's time has milliseconds; the local edit, later in that second, is
    // stored without them.
    QTest::newRow("same second, server earlier in it") << 0 << false;
    // Even with a newer server copy the title stays local, because the row still has an unsent
    // edit. Only the columns that belong to the server are taken over.
    QTest::newRow("server copy newer") << -2 << true;
}

void TasksRepositoryTest::pullMergeKeepsNewerLocalEdits()
{
    QFETCH(int, localOffsetSeconds);
    QFETCH(bool, serverColumns);
    TaskDto onServer = serverTask(QStringLiteral("Server title"));
    // Repeats until the server's time has a fraction of a second. With exactly zero milliseconds
    // the same-second case would compare two equal times and prove nothing.
    while (onServer.updatedAt.time().msec() == 0) {
        onServer = serverTask(QStringLiteral("Server title"));
    }
    // Builds a local time in whole seconds. For a server time of 12:00:05.400 the three offsets
    // give 12:00:06, 12:00:05 and 12:00:03. The middle one looks 400 ms older, yet must count as
    // the newer edit.
    const QDateTime localTime =
        QDateTime::fromSecsSinceEpoch(onServer.updatedAt.toSecsSinceEpoch() + localOffsetSeconds);
    // Far from the server's creation time, so createdAt tells whether the server's columns were
    // written.
    const QDateTime localCreation(QDate(2020, 1, 1), QTime(8, 0));
    insertRow(QStringLiteral("local"), {.remoteUid = std::optional(onServer.uid),
                                        .title = QStringLiteral("Local title"),
                                        .createdAt = localCreation,
                                        .updatedAt = localTime,
                                        .syncState = TaskSyncState::pendingPush});
    awaitTask(_repository->pullTasks());
    const Task row = *awaitTask(_repository->taskById(QStringLiteral("local")));
    QCOMPARE(row.title, QStringLiteral("Local title"));
    QCOMPARE(row.syncState, TaskSyncState::pendingPush);
    QCOMPARE(row.updatedAt, localTime);
    QCOMPARE(row.createdAt.toSecsSinceEpoch(), serverColumns ? onServer.createdAt.toSecsSinceEpoch()
                                                             : localCreation.toSecsSinceEpoch());
}

void TasksRepositoryTest::pullReadsEveryPageAndReconciles_data()
{
    QTest::addColumn<int>("serverTasks");
    QTest::newRow("one page") << 3;
    // Two full pages and a third holding a single task.
    QTest::newRow("three pages") << 2 * HttpTasksApi::pageSize + 1;
}

void TasksRepositoryTest::pullReadsEveryPageAndReconciles()
{
    QFETCH(int, serverTasks);
    QSet<QString> uids;
    for (int i = 0; i < serverTasks; ++i) {
        uids.insert(serverTask(QStringLiteral("s%1").arg(i)).uid);
    }
    // Taken after the server tasks are made, because making many of them takes time that would
    // otherwise add to the ages below.
    const QDateTime now = QDateTime::currentDateTime();
    // Adds a row whose uid the server does not have, as if the task had been deleted there. Its id
    // and remote uid are the same text.
    const auto orphan = [&](const char* id, int ageSeconds, TaskSyncState state) {
        insertRow(QString::fromLatin1(id), {.remoteUid = std::optional<QString>(id),
                                            .createdAt = now.addSecs(-ageSeconds),
                                            .syncState = state});
    };
    // Kept at 10 seconds old and removed at 31: a recent row missing from the server's list may
    // have been created while the list was being read.
    orphan("young", 10, TaskSyncState::synced);
    orphan("old", 31, TaskSyncState::synced);
    // Kept despite its age, because removing it would lose an unsent edit.
    orphan("pending", 3600, TaskSyncState::pendingPush);
    // Has no server uid, so its absence from the server's list says nothing about it.
    insertRow(QStringLiteral("never-pushed"), {.createdAt = now.addSecs(-3600)});

    awaitTask(_repository->pullTasks());
    const std::vector<Task> rows = awaitTask(_db->select(Query<TasksTable>()));
    QSet<QString> ids;
    for (const Task& row : rows) {
        ids.insert(row.id);
    }
    const QSet<QString> kept{"young", "pending", "never-pushed"};
    // Pulled tasks take the server's uid as their local id, so the uids can be compared with row
    // ids directly. Of the four local rows only "old" may be gone.
    QCOMPARE(ids, uids + kept);
}

void TasksRepositoryTest::pullReconcilesOnlyACompleteSet()
{
    for (int i = 0; i < 150; ++i) {
        serverTask(QStringLiteral("t%1").arg(i));
    }
    awaitTask(_repository->pullTasks());
    // A pin exists only in the local row. If a pull removed a row and a later one adopted the task
    // again, the pin would be missing, so it shows whether each row was kept throughout.
    awaitTask(_db->update(TasksTable::remoteUid.isNotNull(), TasksCompanion{.pinned = true}));
    // Another device deletes ten tasks of the first page while this pull reads it, so the
    // second page starts ten tasks further on; an hour later nothing is in its grace time.
    _server->control(QStringLiteral("/__test/tasks/paging"), {{"delete_after_next_page", 10}});
    const QDateTime later = QDateTime::currentDateTime().addSecs(3600);
    // Works on the same database and queue but with a clock one hour ahead. The young-row rule
    // therefore cannot protect the rows that the shifted second page leaves out.
    TasksRepository laterRepository(*_api, *_db, *_queue, [later] { return later; });
    awaitTask(laterRepository.pullTasks());

    QSet<QString> stillOnServer;
    // Pages through what is left on the server. The bound of 200 lies above the 150 tasks made,
    // and a page past the end is empty.
    for (int offset = 0; offset < 200; offset += HttpTasksApi::pageSize) {
        for (const TaskDto& task : awaitTask(_api->list(offset)).items) {
            stillOnServer.insert(task.uid);
        }
    }
    QCOMPARE(stillOnServer.size(), qsizetype(140));
    // Ten of these were never listed in the second pull, since the deletions moved them onto the
    // page already read. A pull that took its incomplete set for the whole would have removed
    // them.
    for (const QString& uid : stillOnServer) {
        const std::optional<Task> row = awaitTask(_repository->taskByRemoteUid(uid));
        QVERIFY2(row && row->pinned, qPrintable(uid));
    }
}

void TasksRepositoryTest::pullStopsAtAPageWithNothingNew()
{
    for (int i = 0; i < 2 * HttpTasksApi::pageSize + 1; ++i) {
        serverTask(QStringLiteral("t%1").arg(i));
    }
    // A server that answers every page from the start; a third list request would fail.
    _server->control(QStringLiteral("/__test/tasks/paging"), {{"ignore_offset", true}});
    // The first fault only delays, and it is used up by two list requests. The one set after it
    // then meets the third.
    _server->control(
        QStringLiteral("/__test/faults"),
        {{"method", "GET"}, {"path_prefix", "/api/v1/tasks"}, {"count", 2}, {"delay_ms", 1}});
    _server->control(QStringLiteral("/__test/faults"),
                     {{"method", "GET"}, {"path_prefix", "/api/v1/tasks"}, {"status", 503}});
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(_repository->pullTasks()));
    // Both answers held the same first page, so one page of rows is stored. The second page
    // brought no new uid, which is what ends the pull.
    QCOMPARE(awaitTask(_db->count(Query<TasksTable>())), qint64(HttpTasksApi::pageSize));
}

void TasksRepositoryTest::eventsAreAdopted()
{
    const TaskDto announced = serverTask(QStringLiteral("Announced"));
    // A bare notification while a local task waits for its first push may be that task.
    const Task waiting = awaitTask(_repository->createTask(QStringLiteral("Mine")));
    // Without a payload the event gives only a uid, which is not enough to tell the new server
    // task from the waiting local one. Adopting it now could leave two rows for one task.
    awaitTask(_repository->adoptServerEvent(announced.uid, std::nullopt));
    QVERIFY(!awaitTask(_repository->taskById(announced.uid)));

    // Once the waiting task is deleted there is nothing left to confuse the event with, so the
    // same notification now fetches the task and stores it under its server uid.
    awaitTask(_repository->deleteTask(waiting.id));
    awaitTask(_repository->adoptServerEvent(announced.uid, std::nullopt));
    const std::optional<Task> fetched = awaitTask(_repository->taskById(announced.uid));
    QVERIFY(fetched);
    QCOMPARE(fetched->remoteUid, std::optional(announced.uid));
    QCOMPARE(fetched->syncState, TaskSyncState::synced);

    // A carried copy brings the server's own columns and keeps a pending edit for its push.
    awaitTask(_repository->updateTask(announced.uid, {.title = QStringLiteral("Local")}));
    // The carried title differs from the pending local one, while the subtask count is a server
    // column. One event thus shows both halves of the merge.
    const Json payload{
        {"uid", announced.uid.toStdString()}, {"title", "Carried"}, {"subtask_count", 2}};
    awaitTask(_repository->adoptServerEvent(announced.uid, payload));
    const Task adopted = *awaitTask(_repository->taskById(announced.uid));
    QCOMPARE(adopted.title, QStringLiteral("Local"));
    QCOMPARE(adopted.subtaskCount, qint64(2));
    QCOMPARE(adopted.syncState, TaskSyncState::pendingPush);

    // The priority is text where a number belongs. The error must reach the caller, and not leave
    // a half-read task behind as if it were valid.
    const Json malformed{{"uid", "x"}, {"priority", "high"}};
    QVERIFY_THROWS_EXCEPTION(
        RecordParseError, awaitTask(_repository->adoptServerEvent(QStringLiteral("x"), malformed)));
    // Neither side knows this uid. The call must simply end, as an exception here would fail the
    // test.
    awaitTask(_repository->adoptServerEvent(QStringLiteral("unknown-uid"), std::nullopt));
}

void TasksRepositoryTest::serverDeletionKeepsPendingRows()
{
    insertRow(QStringLiteral("synced"), {.remoteUid = std::optional<QString>("u1")});
    insertRow(QStringLiteral("pending"),
              {.remoteUid = std::optional<QString>("u2"), .syncState = TaskSyncState::pendingPush});
    // The first row is in step with the server and goes. The second has an unsent edit and stays.
    // The third uid has no row, and that must pass without an error.
    awaitTask(_repository->removeServerDeleted(QStringLiteral("u1")));
    awaitTask(_repository->removeServerDeleted(QStringLiteral("u2")));
    awaitTask(_repository->removeServerDeleted(QStringLiteral("u3")));
    QVERIFY(!awaitTask(_repository->taskById(QStringLiteral("synced"))));
    QVERIFY(awaitTask(_repository->taskById(QStringLiteral("pending"))));
}

void TasksRepositoryTest::realtimeStreamBringsServerTasks()
{
    IgnoredEvents notes;
    RealtimeSync realtime(_client->authenticated(), notes, *_repository);
    realtime.start();
    // An event sent before the stream is open could be missed, so the first task is made only once
    // the server reports the connection.
    QVERIFY(eventually([&] { return _server->openDemoEventStreams() == 1; }));
    const TaskDto created = serverTask(QStringLiteral("From elsewhere"));
    QVERIFY(eventually([&] { return awaitTask(_repository->taskById(created.uid)).has_value(); }));
    const TaskUpdateDto done{.title = created.title, .status = "completed"};
    awaitTask(_api->update(created.uid, done));
    // The row is known to exist from the wait before, so its optional can be read without a check.
    QVERIFY(eventually([&] {
        return awaitTask(_repository->taskById(created.uid))->status == QLatin1String("completed");
    }));
    awaitTask(_api->deleteTask(created.uid));
    QVERIFY(eventually([&] { return !awaitTask(_repository->taskById(created.uid)); }));
    // Closes the stream while the client it uses still exists; cleanup destroys that client after
    // the test.
    realtime.stop();
}

void TasksRepositoryTest::taskCreatedOfflineIsPushedAndCompleted()
{
    const Task task = awaitTask(_repository->createTask(
        QStringLiteral("Offline"), {.priority = 2, .dueDate = QDateTime::currentDateTime()}));
    QVERIFY(!task.remoteUid);
    QCOMPARE(drain(), 0);
    const Task pushed = *awaitTask(_repository->taskById(task.id));
    QCOMPARE(pushed.syncState, TaskSyncState::synced);
    QVERIFY(pushed.remoteUid && !pushed.remoteUid->isEmpty());

    // The task now has a server uid, so this push is an update. Priority and due date are checked
    // after it because each push sends the full state, and a field left out would be lost on the
    // server.
    awaitTask(_repository->completeTask(task.id));
    QCOMPARE(drain(), 0);
    const TaskDto onServer = awaitTask(_api->getDetail(*pushed.remoteUid)).task;
    QCOMPARE(onServer.status, QStringLiteral("completed"));
    QCOMPARE(onServer.priority, 2);
    QVERIFY(onServer.dueDate);
    const Task completed = *awaitTask(_repository->taskById(task.id));
    QCOMPARE(completed.syncState, TaskSyncState::synced);
    QCOMPARE(completed.status, QStringLiteral("completed"));
    QVERIFY(completed.completedAt);
}

void TasksRepositoryTest::reorderedTasksArePushed()
{
    QStringList ids;
    for (const char* title : {"one", "two", "three"}) {
        ids.append(awaitTask(_repository->createTask(QString::fromLatin1(title))).id);
    }
    // Sends the three creates first, so the reorder below is pushed as updates of tasks the server
    // already has.
    QCOMPARE(drain(), 0);
    // Puts the last task first, so each of the three gets a position different from the order of
    // creation.
    const QStringList order{ids[2], ids[0], ids[1]};
    awaitTask(_repository->reorder(order));
    QCOMPARE(drain(), 0);
    // The order the user made is the one both sides keep.
    for (qsizetype i = 0; i < order.size(); ++i) {
        const Task row = *awaitTask(_repository->taskById(order[i]));
        QCOMPARE(row.syncState, TaskSyncState::synced);
        QCOMPARE(row.position, qint64(i));
        QCOMPARE(awaitTask(_api->getDetail(*row.remoteUid)).task.position, qint64(i));
    }
    const std::vector<SyncJob> queued = awaitTask(jobs());
    // Three jobs from creating and three from the reorder.
    QCOMPARE(queued.size(), std::size_t(6));
    for (const SyncJob& job : queued) {
        QCOMPARE(job.status, JobStatus::done);
    }
}

void TasksRepositoryTest::editDuringAPushIsKeptAndPushedNext()
{
    const Task task = awaitTask(_repository->createTask(QStringLiteral("start")));
    // Gets the create out of the way, so that the edit below is sent as a PATCH and meets the
    // delay.
    QCOMPARE(drain(), 0);
    const QString uid = *awaitTask(_repository->taskById(task.id))->remoteUid;
    // Holds the answer to the first push for 1.5 seconds, long enough to make a second edit while
    // it is under way.
    _server->control(QStringLiteral("/__test/faults"),
                     {{"method", "PATCH"}, {"path_prefix", "/api/v1/tasks/"}, {"delay_ms", 1500}});
    awaitTask(_repository->updateTask(task.id, {.title = QStringLiteral("first")}));
    // Started but not awaited: the drain goes on while the wait below runs the event loop.
    auto draining = _runner->drain();
    // Once the push is claimed it has read the row before anything queued after this.
    QVERIFY(eventually([&] {
        return awaitTask(_db->count(
                   Query<SyncJobsTable>().where(SyncJobsTable::status == JobStatus::running))) > 0;
    }));
    // The running push has already read "first". Its answer must neither overwrite this title nor
    // mark the row as synced while this edit is unsent.
    awaitTask(_repository->updateTask(task.id, {.title = QStringLiteral("second")}));
    // The same drain has to pick up the job queued in the meantime, since no other one follows.
    awaitTask(std::move(draining));
    QCOMPARE(_failedForGood, 0);
    const Task pushed = *awaitTask(_repository->taskById(task.id));
    QCOMPARE(pushed.title, QStringLiteral("second"));
    QCOMPARE(pushed.syncState, TaskSyncState::synced);
    QCOMPARE(awaitTask(_api->getDetail(uid)).task.title, QStringLiteral("second"));
}

void TasksRepositoryTest::repeatedCreateOfOneTaskMakesOneServerTask()
{
    // The local row has no uid yet, so its push will be a create as well.
    const Task task = awaitTask(_repository->createTask(QStringLiteral("Once")));
    // An earlier run sent this create and was killed before it kept the answer's uid.
    const TaskDto first =
        awaitTask(_api->create({.title = QStringLiteral("Once"), .idempotencyKey = task.id}));
    // The push sends the task's id as its idempotency key, the same key as above. The server
    // answers with the task it already has, and the row takes over that uid.
    QCOMPARE(drain(), 0);
    QCOMPARE(awaitTask(_repository->taskById(task.id))->remoteUid, std::optional(first.uid));
    QCOMPARE(awaitTask(_api->list(0)).items.size(), std::size_t(1));
}

void TasksRepositoryTest::deleteAnsweredWithNotFoundEndsSynced()
{
    const Task task = awaitTask(_repository->createTask(QStringLiteral("Doomed")));
    QCOMPARE(drain(), 0);
    const QString remoteUid = *awaitTask(_repository->taskById(task.id))->remoteUid;
    // Deletes the task behind the repository's back, so the push of the local deletion is answered
    // with 404.
    awaitTask(_api->deleteTask(remoteUid));
    awaitTask(_repository->deleteTask(task.id));
    QCOMPARE(drain(), 0);
    const Task row = *awaitTask(_repository->taskById(task.id));
    // A 404 to a delete means that the wanted state already holds, so the row counts as synced and
    // the job as done. The row itself stays, marked as deleted.
    QCOMPARE(row.syncState, TaskSyncState::synced);
    QVERIFY(row.deletedAt);
    for (const SyncJob& job : awaitTask(jobs())) {
        QCOMPARE(job.status, JobStatus::done);
    }
}

void TasksRepositoryTest::deletionUndoneAfterItReachedTheServer_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("undone at once") << QString();
    QTest::newRow("after the server announced the deletion") << QStringLiteral("event");
    QTest::newRow("after a pull no longer listed it") << QStringLiteral("pull");
}

// The list's delete pushes at once and offers an undo for a few seconds: the undo must
// bring the task back here and on the server, whatever arrived from the server meanwhile.
void TasksRepositoryTest::deletionUndoneAfterItReachedTheServer()
{
    QFETCH(QString, meanwhile);
    const TaskDto onServer = serverTask(QStringLiteral("Book the venue"));
    // Made long ago, so that only the recent deletion can keep it through a pull.
    insertRow(QStringLiteral("venue"), {.remoteUid = std::optional(onServer.uid),
                                        .title = QStringLiteral("Book the venue"),
                                        .createdAt = QDateTime::currentDateTime().addSecs(-3600)});
    awaitTask(_repository->deleteTask(QStringLiteral("venue")));
    QCOMPARE(drain(), 0);
    // Confirms that the deletion really reached the server before the undo, which is the case
    // under test.
    QVERIFY(awaitTask(_api->list(0)).items.empty());
    if (meanwhile == QLatin1String("event")) {
        // Hands over the deletion directly, as the event stream would. The row is synced by now,
        // yet it has to survive, or there would be nothing to restore.
        awaitTask(_repository->removeServerDeleted(onServer.uid));
    } else if (meanwhile == QLatin1String("pull")) {
        awaitTask(_repository->pullTasks());
    }

    awaitTask(_repository->restoreTask(QStringLiteral("venue")));
    QCOMPARE(drain(), 0);
    const Task restored = *awaitTask(_repository->taskById(QStringLiteral("venue")));
    QVERIFY(!restored.deletedAt);
    QCOMPARE(restored.syncState, TaskSyncState::synced);
    const auto page = awaitTask(_api->list(0));
    QCOMPARE(page.items.size(), std::size_t(1));
    // Compared with the uid the server lists now and not with the first one, since bringing a
    // deleted task back may give it a new uid.
    QCOMPARE(restored.remoteUid, std::optional(page.items[0].uid));
    QCOMPARE(page.items[0].title, QStringLiteral("Book the venue"));
}

void TasksRepositoryTest::taskListCreatedOfflineIsPushedAndRenamed()
{
    const TaskList list = awaitTask(_repository->createTaskList(QStringLiteral("Errands")));
    QCOMPARE(list.syncState, TaskListSyncState::pendingPush);
    QVERIFY(!list.remoteUid && !list.color);
    // Renamed before its first push, so the server has only to learn the final name.
    awaitTask(_repository->renameTaskList(list.id, QStringLiteral("Chores")));
    QCOMPARE(drain(), 0);
    const TaskList pushed = *awaitTask(_repository->taskListById(list.id));
    QCOMPARE(pushed.syncState, TaskListSyncState::synced);
    QVERIFY(pushed.remoteUid);
    QCOMPARE(pushed.name, QStringLiteral("Chores"));

    // Once the list has a server uid, a rename goes to the server within the call itself. No drain
    // comes before the check below.
    awaitTask(_repository->renameTaskList(list.id, QStringLiteral("House")));
    const std::vector<TaskListDto> onServer = awaitTask(_api->listTaskLists());
    QCOMPARE(onServer.size(), std::size_t(1));
    QCOMPARE(onServer[0].uid, *pushed.remoteUid);
    QCOMPARE(onServer[0].name, QStringLiteral("House"));
    QCOMPARE(awaitTask(_repository->taskListById(list.id))->name, QStringLiteral("House"));

    _server->control(QStringLiteral("/__test/faults"), QJsonObject{
                                                           {"method", "PATCH"},
                                                           {"path_prefix", "/api/v1/task-lists"},
                                                           {"status", 503},
                                                       });
    // The failure reaches the caller and the local name stays "House", so a refused rename leaves
    // both sides alike. Writing locally before the server's answer would break this.
    QVERIFY_THROWS_EXCEPTION(ApiException,
                             awaitTask(_repository->renameTaskList(list.id, QStringLiteral("X"))));
    QCOMPARE(awaitTask(_repository->taskListById(list.id))->name, QStringLiteral("House"));
}

void TasksRepositoryTest::pulledTaskListsAreAdoptedAndRenamed()
{
    const TaskListDto kept = awaitTask(_api->createTaskList(QStringLiteral("#112233"), "Kept"));
    // The first pull adopts the list and the second has to update that same row, so the rename is
    // made on the server between them.
    awaitTask(_repository->pullTaskLists());
    awaitTask(_api->updateTaskList(kept.uid, QStringLiteral("Renamed")));
    // The server does not know this list. The next pull must keep it all the same, as it still
    // waits for its push.
    const TaskList localOnly = awaitTask(_repository->createTaskList(QStringLiteral("Local")));
    awaitTask(_repository->pullTaskLists());

    // Like tasks, pulled lists are stored under the server's uid as their id.
    const TaskList adopted = *awaitTask(_repository->taskListById(kept.uid));
    QCOMPARE(adopted.remoteUid, std::optional(kept.uid));
    QCOMPARE(adopted.name, QStringLiteral("Renamed"));
    QCOMPARE(adopted.color, std::optional<QString>("#112233"));
    QCOMPARE(adopted.syncState, TaskListSyncState::synced);
    QVERIFY(awaitTask(_repository->taskListById(localOnly.id)));

    const auto lists = _repository->watchTaskLists();
    std::vector<TaskList> names;
    QObject context;
    lists->subscribe(&context, [&](const std::vector<TaskList>& value) { names = value; });
    QVERIFY(eventually([&] { return names.size() == 2; }));
    // The local list comes first although it was stored after the pulled one.
    QCOMPARE(names[0].name, QStringLiteral("Local"));
}

// Creates a QCoreApplication without a GUI, which gives the tests the event loop that awaiting and
// polling need.
QTEST_GUILESS_MAIN(TasksRepositoryTest)
#include "test_tasks_repository.moc"
