// Whole sync scenarios on one database file shared by two engines of one process (each
// with its own connection, queue, repositories and runner, as the main window and the
// quick drawer have) against the dev server: a burst of edits to one note from both
// engines while the server's event stream writes the same note, and offline work
// drained by both runners at once.

#include "api/api_client.h"
#include "await_task.h"
#include "dev_server_process.h"
#include "memory_secure_store.h"
#include "memory_token_store.h"
#include "notes/note_job_handlers.h"
#include "notes/notes_repository.h"
#include "spin_until.h"
#include "sync/job_runner.h"
#include "sync/realtime_sync.h"
#include "tasks/task_job_handlers.h"
#include "tasks/tasks_repository.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <random>

using namespace ketravo;
using namespace ketravo::test;

namespace {

// One engine's service graph, as far as sync goes.
class Engine
{
public:
    Engine(const QString& databasePath, const DevServerProcess& server, const QString& token,
           std::shared_ptr<ClaimedJobs> processClaims)
        : database(databasePath)
        , queue(database, 5, &QDateTime::currentDateTime, std::move(processClaims))
        , client(AppConfig(AppEnvironment::localDev, server.baseUrl().toString()), tokens)
        , notesApi(client)
        , tasksApi(client)
        , cloudAi(std::make_shared<MemorySecureStore>())
        , notes(notesApi, cloudAi, database, queue)
        , tasks(tasksApi, database, queue)
        , runner(queue, handlers(),
                 [this](const SyncJob&, const std::exception_ptr&) { ++failedForGood; })
    {
        tokens.updateAccessToken(token, std::nullopt);
    }

    JobRunner::Handlers handlers()
    {
        JobRunner::Handlers handlers;
        registerNoteJobHandlers(handlers, notes);
        registerTaskJobHandlers(handlers, tasks);
        return handlers;
    }

    AppDatabase database;
    JobQueue queue;
    MemoryTokenStore tokens;
    ApiClient client;
    HttpNotesApi notesApi;
    HttpTasksApi tasksApi;
    SecureCloudAiPreferenceStore cloudAi;
    NotesRepository notes;
    TasksRepository tasks;
    JobRunner runner;
    int failedForGood = 0;
};

} // namespace

class SyncScenariosTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void burstOfEditsFromBothEnginesAndTheServerEndsWithTheLastEdit();
    void offlineWorkDrainedByBothRunnersReachesTheServerOnce();

private:
    // Drains both engines until no job is left to run.
    bool drainBothUntilIdle();

    std::optional<DevServerProcess> _server;
    std::unique_ptr<QTemporaryDir> _directory;
    std::unique_ptr<Engine> _main;
    std::unique_ptr<Engine> _drawer;
};

void SyncScenariosTest::initTestCase()
{
    _server.emplace();
}

void SyncScenariosTest::init()
{
    _server->control(QStringLiteral("/__test/reset"));
    _directory = std::make_unique<QTemporaryDir>();
    const QString path = _directory->filePath(QStringLiteral("ketravo.sqlite"));
    const QString token = _server->demoAccessToken();
    const auto processClaims = std::make_shared<ClaimedJobs>();
    _main = std::make_unique<Engine>(path, *_server, token, processClaims);
    _drawer = std::make_unique<Engine>(path, *_server, token, processClaims);
}

void SyncScenariosTest::cleanup()
{
    _drawer.reset();
    _main.reset();
    _directory.reset();
}

bool SyncScenariosTest::drainBothUntilIdle()
{
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!deadline.hasExpired()) {
        auto mainDrain = _main->runner.drain();
        auto drawerDrain = _drawer->runner.drain();
        awaitTask(std::move(mainDrain), std::chrono::seconds(60));
        awaitTask(std::move(drawerDrain), std::chrono::seconds(60));
        const qint64 left = awaitTask(_main->database.count(Query<SyncJobsTable>().where(
            SyncJobsTable::status.isIn({JobStatus::pending, JobStatus::running}))));
        if (left == 0 && !_main->runner.isDraining() && !_drawer->runner.isDraining()) {
            return true;
        }
    }
    return false;
}

void SyncScenariosTest::burstOfEditsFromBothEnginesAndTheServerEndsWithTheLastEdit()
{
    const Note note =
        awaitTask(_main->notes.createTextNote(QStringLiteral("start"), QStringLiteral("Burst")));
    QVERIFY(drainBothUntilIdle());
    const QString uid = *awaitTask(_main->notes.noteById(note.id))->remoteUid;
    RealtimeSync realtime(_main->client.authenticated(), _main->notes, _main->tasks);
    realtime.start();
    QVERIFY(spinUntil([&] { return _server->openDemoEventStreams() == 1; }));

    // Each save is followed by a drain of the engine it was made in, as autosave does.
    std::mt19937 random(20261215);
    QString last;
    std::vector<QCoro::Task<void>> drains;
    for (int i = 0; i < 200; ++i) {
        Engine& engine = random() % 2 == 0 ? *_main : *_drawer;
        last = QStringLiteral("<p>edit %1: %2</p>").arg(i).arg(random());
        awaitTask(engine.notes.updateNote(note.id, {.content = last}));
        drains.push_back(engine.runner.drain());
    }
    for (QCoro::Task<void>& drain : drains) {
        awaitTask(std::move(drain), std::chrono::seconds(60));
    }
    QVERIFY(drainBothUntilIdle());
    QCOMPARE(_main->failedForGood + _drawer->failedForGood, 0);

    // Events of earlier edits may still be on their way; the last one brings the last text.
    HttpNotesApi server(_main->client);
    QVERIFY(spinUntil([&] {
        const std::optional<Note> device = awaitTask(_drawer->notes.noteById(note.id));
        return device && device->content == last && device->syncState == NoteSyncState::synced;
    }));
    QCOMPARE(awaitTask(server.getDetail(uid)).content, last);
    QCOMPARE(awaitTask(_main->notes.noteById(note.id))->content, last);
    realtime.stop();
}

void SyncScenariosTest::offlineWorkDrainedByBothRunnersReachesTheServerOnce()
{
    // Written offline: each item created and then edited, so two pushes wait for it.
    for (int i = 0; i < 50; ++i) {
        Engine& engine = i % 2 == 0 ? *_main : *_drawer;
        const Note note = awaitTask(engine.notes.createTextNote(QStringLiteral("body %1").arg(i),
                                                                QStringLiteral("Note %1").arg(i)));
        awaitTask(engine.notes.updateNote(note.id, {.content = QStringLiteral("<p>edited</p>")}));
    }
    for (int i = 0; i < 30; ++i) {
        Engine& engine = i % 2 == 0 ? *_drawer : *_main;
        const Task task = awaitTask(engine.tasks.createTask(QStringLiteral("Task %1").arg(i)));
        awaitTask(engine.tasks.completeTask(task.id));
    }

    QVERIFY(drainBothUntilIdle());
    QCOMPARE(_main->failedForGood + _drawer->failedForGood, 0);
    QCOMPARE(awaitTask(_main->notesApi.list(0)).total, std::optional<qint64>(50));
    QCOMPARE(awaitTask(_main->tasksApi.list(0)).total, std::optional<qint64>(30));
    const qint64 unsent = awaitTask(_main->database.count(
        Query<NotesTable>().where(NotesTable::syncState == NoteSyncState::pendingPush)));
    QCOMPARE(unsent, qint64(0));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Hundreds of "done" lines would bury the test's own output.
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    SyncScenariosTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_sync_scenarios.moc"
