// reorder of 1,000 tasks on a database file in a temporary directory (one
// transaction for the positions, then one push job per task), and the time
// until watchActiveTasks delivers the new order after it. Prints both in ms; neither has a
// target yet.

#include "await_task.h"
#include "memory_token_store.h"
#include "targets.h"
#include "tasks/tasks_repository.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace ketravo;

namespace {

constexpr int taskCount = 1000;

void insertTasks(AppDatabase& database)
{
    const QDateTime now = QDateTime::currentDateTime();
    test::awaitTask(database.transaction([now](DatabaseSession& session) {
        for (int i = 0; i < taskCount; ++i) {
            session.insert(TasksCompanion::insert(
                QStringLiteral("task-%1").arg(i), QStringLiteral("Task %1").arg(i),
                TaskSyncState::synced, {.position = qint64(-i), .createdAt = now}));
        }
    }));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir directory;
    AppDatabase database(directory.filePath(QStringLiteral("ketravo.sqlite")));
    insertTasks(database);
    JobQueue queue(database, 5);
    test::MemoryTokenStore tokens;
    // Nothing is sent: the pushes are only queued.
    ApiClient client(AppConfig(AppEnvironment::localDev, QStringLiteral("http://127.0.0.1:9")),
                     tokens);
    HttpTasksApi api(client);
    TasksRepository repository(api, database, queue);

    QStringList order;
    for (int i = 0; i < taskCount; ++i) {
        order.append(QStringLiteral("task-%1").arg(i));
    }
    std::reverse(order.begin(), order.end());

    const auto active = repository.watchActiveTasks();
    QObject subscriber;
    bool reordered = false;
    qint64 emittedAfterNs = 0;
    QElapsedTimer timer;
    active->subscribe(&subscriber, [&](const RowList<Task>& tasks) {
        if (!reordered && tasks.size() == std::size_t(taskCount) &&
            tasks.front().id == order.front() && tasks.front().position == 0) {
            reordered = true;
            emittedAfterNs = timer.nsecsElapsed();
        }
    });

    timer.start();
    test::awaitTask(repository.reorder(order), std::chrono::minutes(5));
    const qint64 reorderNs = timer.nsecsElapsed();
    while (!reordered) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }

    std::printf("%d tasks, %d push jobs queued\n", taskCount, taskCount);
    ketravo::bench::Targets targets;
    targets.figure("reorder", double(reorderNs) / 1e6, "ms");
    targets.figure("watchActiveTasks emission with the new order, after the reorder began",
                   double(emittedAfterNs) / 1e6, "ms");
    return targets.exitCode();
}
