/*
 * Binds the generic container sync to task lists: it supplies the API calls and the queueing of
 * push jobs, and leaves the rows to ContainerSync. Work reaches it directly or through the job
 * handlers, which end in the same push and pull. The callbacks capture this, so the object has to
 * exist whenever they run.
 */
#include "tasks/task_lists.h"

#include "sync/job_payload.h"

namespace ketravo {

TaskLists::TaskLists(HttpTasksApi& api, AppDatabase& database, JobQueue& queue, Clock now,
                     const char* owner)
    : _api(api)
    , _queue(queue)
    , _containers(database, std::move(now), owner, "task list")
{}

QCoro::Task<TaskList> TaskLists::create(QString name)
{
    return _containers.create(std::move(name),
                              [this](QString id) { return _recordPush(std::move(id)); });
}

QCoro::Task<void> TaskLists::rename(QString id, QString name)
{
    // The callback's uid is the server's, not the local id given to rename.
    return _containers.rename(std::move(id), std::move(name), [this](QString uid, QString name) {
        return _api.updateTaskList(std::move(uid), std::move(name));
    });
}

QCoro::Task<std::optional<TaskList>> TaskLists::byId(QString id)
{
    return _containers.byId(std::move(id));
}

std::unique_ptr<ChangeStream<std::vector<TaskList>>> TaskLists::watchAll()
{
    return _containers.watchByName();
}

QCoro::Task<void> TaskLists::handlePushJob(SyncJob job)
{
    // The job carries just the local id of the list, not its name or colour.
    return push(readJobPayload<TaskListJobPayload>(job).listId);
}

QCoro::Task<void> TaskLists::handlePullJob(SyncJob)
{
    co_await pull();
}

QCoro::Task<void> TaskLists::push(QString listId)
{
    // A push creates the list on the server; new names of existing ones go through the update call
    // in rename.
    return _containers.push(std::move(listId), [this](std::optional<QString> color, QString name) {
        return _api.createTaskList(std::move(color), std::move(name));
    });
}

QCoro::Task<void> TaskLists::pull()
{
    return _containers.pull([this] { return _api.listTaskLists(); });
}

QCoro::Task<void> TaskLists::resyncPending()
{
    return _containers.resync([this](QString id) { return _recordPushAgain(std::move(id)); });
}

QCoro::Task<void> TaskLists::requestPull()
{
    const Json payload = PullJobPayload{}.toJson();
    co_await _queue.enqueueUnique(JobType::pullTaskLists, payload);
}

QCoro::Task<void> TaskLists::_recordPush(QString id)
{
    const Json payload = TaskListJobPayload{id}.toJson();
    co_await _queue.enqueue(JobType::pushTaskList, payload);
}

// Used by the resync, and queued through enqueueUnique where a first push uses enqueue.
QCoro::Task<void> TaskLists::_recordPushAgain(QString id)
{
    const Json payload = TaskListJobPayload{id}.toJson();
    co_await _queue.enqueueUnique(JobType::pushTaskList, payload);
}

} // namespace ketravo
