/*
 * Decides how much of a server copy may enter the local row. It reads the current row, tests it
 * for an unsent change, and then writes either the server's own columns or the whole copy marked
 * synced.
 */
#include "tasks/task_server_write.h"

namespace ketravo {

namespace {

QString tagsJsonOfServer(const std::vector<TaskTag>& serverTags)
{
    Json tags = Json::array();
    for (const TaskTag& tag : serverTags) {
        tags.push_back(Json{{"uid", tag.uid.toStdString()},
                            {"name", tag.name.toStdString()},
                            {"color", tag.color.toStdString()}});
    }
    return QString::fromStdString(tags.dump());
}

// What a local write may have changed since the push read the row. The time alone is not
// enough: it is kept in whole seconds.
bool changedSince(const Task& pushed, const Task& current)
{
    // The server uid is not compared, so a push that forgets a stale uid before creating the task
    // again does not count as a user edit. A changed pin does not count either.
    return pushed.updatedAt != current.updatedAt || pushed.title != current.title ||
           pushed.notes != current.notes || pushed.priority != current.priority ||
           pushed.dueDate != current.dueDate || pushed.listUid != current.listUid ||
           pushed.listName != current.listName || pushed.tagsJson != current.tagsJson ||
           pushed.status != current.status || pushed.position != current.position ||
           pushed.deletedAt != current.deletedAt;
}

void setServerOwned(TasksCompanion& values, const TaskDto& task)
{
    values.remoteUid = std::optional(task.uid);
    values.dueTime = task.dueTime;
    values.subtaskCount = task.subtaskCount;
    values.createdAt = task.createdAt;
}

} // namespace

void writeServerTask(DatabaseSession& session, const QString& id, const TaskDto& task,
                     const std::optional<Task>& pushed)
{
    const std::optional<Task> current =
        session.selectOne(Query<TasksTable>().where(TasksTable::id == id));
    // Example: a push reads title A, the user changes it to B, and the answer brings A. The row
    // differs from what was pushed, so B stays. A row still equal to what was pushed counts as
    // sent, although its state is still pendingPush.
    const bool unsent = current && (pushed ? changedSince(*pushed, *current)
                                           : current->syncState == TaskSyncState::pendingPush);
    if (unsent) {
        TasksCompanion values;
        setServerOwned(values, task);
        session.update(TasksTable::id == id, values);
        return;
    }
    // The upsert also covers a task that has no row yet, as when a pull first meets it.
    TasksCompanion values = TasksCompanion::insert(id, task.title, TaskSyncState::synced);
    setServerOwned(values, task);
    values.notes = task.notes;
    values.priority = task.priority;
    values.priorityLabel = task.priorityLabel;
    values.priorityColor = task.priorityColor;
    values.status = task.status;
    values.dueDate = task.dueDate;
    values.completedAt = task.completedAt;
    values.listUid = task.listUid;
    values.listName = task.listName;
    values.position = task.position;
    values.tagsJson = tagsJsonOfServer(task.tags);
    values.updatedAt = task.updatedAt;
    session.upsert(values);
}

} // namespace ketravo
