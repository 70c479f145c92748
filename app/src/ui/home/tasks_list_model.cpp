/*
 * Turns the streamed tasks into rows for a view. Each input (tasks, list filter, search text) is
 * stored by its setter, which then calls _rebuild to pick the visible tasks and hand their rows to
 * the base class. The search text and row of a task are derived once in _valueOf and kept by
 * _tasks, so a new filter or query only selects among values already made.
 */
#include "ui/home/tasks_list_model.h"

#include "ui/home/note_list_rules.h"
#include "ui/home/task_list_rules.h"

namespace ketravo {

QVariant TasksListModel::data(const QModelIndex& index, int role) const
{
    const TaskListRow* row = rowAt(index);
    if (!row) {
        return {};
    }
    switch (role) {
    case TaskIdRole:
        return row->key;
    case Qt::DisplayRole:
    case TitleRole:
        return row->title;
    case CompletedRole:
        return row->completed;
    case DueTextRole:
        return row->dueText;
    case PinnedRole:
        return row->pinned;
    default:
        return {};
    }
}

QHash<int, QByteArray> TasksListModel::roleNames() const
{
    return {{TaskIdRole, "taskId"},
            {TitleRole, "title"},
            {CompletedRole, "completed"},
            {DueTextRole, "dueText"},
            {PinnedRole, "pinned"}};
}

void TasksListModel::setTasks(const RowList<Task>& tasks)
{
    _tasks.update(tasks, &TasksListModel::_valueOf);
    // Set even for an empty list: it tells "no tasks" apart from "nothing received yet".
    _hasTasks = true;
    _rebuild();
}

void TasksListModel::setListFilter(std::optional<std::optional<QString>> listUid)
{
    // Unset and "set, but without a uid" compare as different, so going from every list to a list
    // with no server uid yet does rebuild, and leaves no rows.
    if (_listUid != listUid) {
        _listUid = std::move(listUid);
        _rebuild();
    }
}

void TasksListModel::setSearchText(const QString& searchText)
{
    const QString query = searchQuery(searchText);
    if (_query != query) {
        _query = query;
        _rebuild();
    }
}

ListCounts TasksListModel::counts() const
{
    const RowList<Task>& tasks = _tasks.records();
    // Both counts start as the total. With five tasks, two of them in the selected list, the
    // second becomes 2; with a selected list that has no uid it becomes 0. The search text plays
    // no part.
    ListCounts counts{qint64(tasks.size()), qint64(tasks.size())};
    if (_listUid) {
        counts.inCollection = std::count_if(tasks.begin(), tasks.end(), [&](const Task& task) {
            return *_listUid && task.listUid == **_listUid;
        });
    }
    return counts;
}

QStringList TasksListModel::visibleIds() const
{
    QStringList ids;
    for (const auto& row : rows()) {
        ids << row.key;
    }
    return ids;
}

// Must depend on the task alone, because the value is kept for as long as the record stays the
// same object.
TasksListModel::TaskValue TasksListModel::_valueOf(const Task& task)
{
    return {taskSearchText(task),
            {task.id, taskRowTitle(task), task.status == QLatin1StringView("completed"),
             formatTaskDueDate(task.dueDate), task.pinned}};
}

void TasksListModel::_rebuild()
{
    // The indices refer to records(), the same numbering value() takes. The explicit reference
    // return type avoids copying a search text per task.
    const std::vector<std::size_t> kept =
        visibleTasks(_tasks.records(), _listUid, _query, [this](std::size_t i) -> const QString& {
            return _tasks.value(i).searchText;
        });
    std::vector<TaskListRow> next;
    next.reserve(kept.size());
    for (const std::size_t i : kept) {
        next.push_back(_tasks.value(i).row);
    }
    setRows(std::move(next));
}

} // namespace ketravo
