#pragma once
// The lists that tasks are filed in, local first: a new list is a pendingPush row whose
// push job creates it on the server; a rename reaches the server first once the list is
// there; a pull adopts the server's lists by server uid (container_sync.h).
// TasksRepository owns one and offers its operations.

#include "core/change_stream.h"
#include "data/app_database.h"
#include "sync/container_sync.h"
#include "sync/job_queue.h"
#include "tasks/http_tasks_api.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ketravo {

class TaskLists
{
public:
    using Clock = std::function<QDateTime()>;

    // All three outlive the lists; `owner` names the owner in the error of a coroutine
    // that outlives it (a literal).
    TaskLists(HttpTasksApi& api, AppDatabase& database, JobQueue& queue, Clock now,
              const char* owner);

    QCoro::Task<TaskList> create(QString name);
    QCoro::Task<void> rename(QString id, QString name);
    QCoro::Task<std::optional<TaskList>> byId(QString id);
    // By name.
    std::unique_ptr<ChangeStream<std::vector<TaskList>>> watchAll();

    // Job handlers; each fails by throwing, for the queue to retry.
    QCoro::Task<void> handlePushJob(SyncJob job);
    QCoro::Task<void> handlePullJob(SyncJob job);

    QCoro::Task<void> push(QString listId);
    QCoro::Task<void> pull();
    QCoro::Task<void> resyncPending();
    QCoro::Task<void> requestPull();

private:
    QCoro::Task<void> _recordPush(QString id);
    QCoro::Task<void> _recordPushAgain(QString id);

    HttpTasksApi& _api;
    JobQueue& _queue;
    ContainerSync<TaskListsTable> _containers;
};

} // namespace ketravo
