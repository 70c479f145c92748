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

void TasksListModel::setTasks(std::vector<Task> tasks)
{
    _tasks = std::move(tasks);
    _hasTasks = true;
    _rebuild();
}

void TasksListModel::setListFilter(std::optional<std::optional<QString>> listUid)
{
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
    ListCounts counts{qint64(_tasks.size()), qint64(_tasks.size())};
    if (_listUid) {
        counts.inCollection = std::count_if(_tasks.begin(), _tasks.end(), [&](const Task& task) {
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

void TasksListModel::_rebuild()
{
    std::vector<TaskListRow> next;
    for (const Task* task : visibleTasks(_tasks, _listUid, _query)) {
        next.push_back({task->id, taskRowTitle(*task),
                        task->status == QLatin1StringView("completed"),
                        formatTaskDueDate(task->dueDate), task->pinned});
    }
    setRows(std::move(next));
}

} // namespace ketravo
