#pragma once
// The one place where tasks and task lists are read and written, local first:
// a write changes the `tasks` or `task_lists` row at once, marks it
// pendingPush and records a sync job; the job handlers later push it through
// HttpTasksApi and write the server's answer back (synced). Pulls, deletion
// reconciling and the realtime events bring the server's changes in.
//
// Server copies own every column but `pinned` and `deletedAt`. While a row
// holds a change the server has not seen (pendingPush, or changed while its
// push was under way), a server copy, from any source, takes only the server's
// own columns (see task_server_write.h). A pull reads every page of the
// server's list; local rows the server no longer has are removed only when
// that list is known complete (the same total on every page, that many
// distinct tasks seen, no page without a new one), and never while they wait
// for a push or during their first 30 seconds. A pending local edit makes a
// pulled copy from the same second or earlier change nothing. A reorder's
// pushes send the new position; a create carries the local id as its
// idempotency key.
//
// The task list operations are those of its TaskLists (task_lists.h).
//
// Coroutines that are still waiting when the repository is destroyed end with
// an error at their next step instead of touching it.

#include "core/change_stream.h"
#include "core/lifetime.h"
#include "data/app_database.h"
#include "data/row_list.h"
#include "sync/job_queue.h"
#include "sync/server_event_target.h"
#include "tasks/http_tasks_api.h"
#include "tasks/task_lists.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ketravo {

// The optional details of TasksRepository::createTask.
struct NewTask
{
    std::optional<QString> notes;
    qint64 priority = 4;
    std::optional<QDateTime> dueDate;
    std::optional<QString> listUid;
    std::optional<QString> listName;
    QStringList tags;
};

// The changes of TasksRepository::updateTask: absent members leave their columns, so the
// list cannot be cleared there.
struct TaskChanges
{
    std::optional<QString> title;
    std::optional<QString> notes;
    std::optional<qint64> priority;
    std::optional<QDateTime> dueDate;
    bool clearDueDate = false;
    std::optional<QString> listUid;
    std::optional<QString> listName;
    std::optional<QStringList> tags;
};

class TasksRepository : public ServerEventTarget
{
public:
    using Clock = std::function<QDateTime()>;

    TasksRepository(HttpTasksApi& api, AppDatabase& database, JobQueue& queue,
                    Clock now = &QDateTime::currentDateTime);

    TasksRepository(const TasksRepository&) = delete;
    TasksRepository& operator=(const TasksRepository&) = delete;

    QCoro::Task<Task> createTask(QString title, NewTask details = {});
    QCoro::Task<void> updateTask(QString id, TaskChanges changes);
    QCoro::Task<void> completeTask(QString id);
    QCoro::Task<void> deleteTask(QString id);
    QCoro::Task<void> restoreTask(QString id);
    // Local only: no timestamp, no state change, no job.
    QCoro::Task<void> setPinned(QString id, bool pinned);
    // Positions 0, 1, 2, … in the given order, in one transaction; then one push per task,
    // each sending its task's new position.
    QCoro::Task<void> reorder(QStringList ids);
    QCoro::Task<TaskList> createTaskList(QString name);
    // A list already on the server is renamed there first; that failure reaches the caller.
    QCoro::Task<void> renameTaskList(QString id, QString name);

    QCoro::Task<std::optional<Task>> taskById(QString id);
    QCoro::Task<std::optional<TaskList>> taskListById(QString id);
    // Throws when more than one row holds the uid.
    QCoro::Task<std::optional<Task>> taskByRemoteUid(QString uid);
    std::unique_ptr<ChangeStream<std::optional<Task>>> watchTask(QString id);
    // Open, not deleted; position ascending, then newest first.
    std::unique_ptr<ChangeStream<RowList<Task>>> watchActiveTasks();
    std::unique_ptr<ChangeStream<qint64>> watchOpenTaskCount();
    // By name.
    std::unique_ptr<ChangeStream<std::vector<TaskList>>> watchTaskLists();

    // Job handlers; each fails by throwing, for the queue to retry. A job whose payload
    // lacks its id fails with MalformedJobPayload.
    QCoro::Task<void> handlePushJob(SyncJob job);
    QCoro::Task<void> handlePullJob(SyncJob job);
    QCoro::Task<void> handlePushTaskListJob(SyncJob job);
    QCoro::Task<void> handlePullTaskListsJob(SyncJob job);

    // `sendPosition`: the push carries a reorder, so the update sends the row's position.
    QCoro::Task<void> pushTask(QString id, bool sendPosition = false);
    QCoro::Task<void> pullTasks();
    QCoro::Task<void> pushTaskList(QString listId);
    QCoro::Task<void> pullTaskLists();

    QCoro::Task<void> resyncPending();
    QCoro::Task<void> resyncPendingTaskLists();
    QCoro::Task<void> requestPull();
    QCoro::Task<void> requestPullTaskLists();

    QCoro::Task<void> adoptServerEvent(QString uid, std::optional<Json> payload) override;
    // "task.deleted": removes the row unless it waits for a push or was deleted here (an
    // undo may still bring it back; a later pull removes it).
    QCoro::Task<void> removeServerDeleted(QString uid) override;

private:
    static TaskCreateDto _toCreate(const Task& row);
    static TaskUpdateDto _toUpdate(const Task& row);
    static QStringList _decodeTagNames(const QString& tagsJson);

    // Writes the changes with updatedAt now and pendingPush, then records the push.
    QCoro::Task<void> _changeAndPush(QString id, TasksCompanion changes);
    // `pushed`: the row as the push that brought the copy read it (see writeServerTask).
    QCoro::Task<void> _writeServer(QString id, TaskDto task,
                                   std::optional<Task> pushed = std::nullopt);
    // An event's copy, written under the row that holds its uid, or under the uid when
    // none does and no local task waits for its first push.
    QCoro::Task<void> _adoptServerCopy(QString uid, TaskDto task);
    // A pulled page merged in one transaction.
    QCoro::Task<void> _mergeServerPage(std::vector<TaskDto> tasks);
    QCoro::Task<void> _reconcileDeletions(QSet<QString> seen);
    QCoro::Task<bool> _hasPendingLocalCreate();

    HttpTasksApi& _api;
    AppDatabase& _db;
    JobQueue& _queue;
    Clock _now;
    TaskLists _taskLists;
    Lifetime _lifetime{"TasksRepository"};
};

} // namespace ketravo
