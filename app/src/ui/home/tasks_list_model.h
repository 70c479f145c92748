#pragma once
// The rows of the tasks list for a view, built from the tasks the repository streams, the
// list filter and the search text, and applied in place (see KeyedListModel). A task's row
// and search text are made again only when the task changed.

#include "data/app_database.h"
#include "data/row_list.h"
#include "ui/common/keyed_list_model.h"
#include "ui/home/home_texts.h"
#include "ui/home/per_row_values.h"

#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace ketravo {

struct TaskListRow
{
    // The task id.
    QString key;
    QString title;
    bool completed = false;
    QString dueText;
    bool pinned = false;

    friend bool operator==(const TaskListRow&, const TaskListRow&) = default;
};

class TasksListModel : public KeyedListModel<TaskListRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the tasks tab")

public:
    enum Role
    {
        TaskIdRole = Qt::UserRole + 1,
        TitleRole,
        CompletedRole,
        DueTextRole,
        PinnedRole,
    };

    using KeyedListModel::KeyedListModel;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setTasks(const RowList<Task>& tasks);
    // A selected list's server uid (none while it has none yet); unset shows every list.
    void setListFilter(std::optional<std::optional<QString>> listUid);
    void setSearchText(const QString& searchText);

    bool hasTasks() const { return _hasTasks; }
    ListCounts counts() const;
    // The ids of the rows, in their order.
    QStringList visibleIds() const;

private:
    struct TaskValue
    {
        QString searchText;
        TaskListRow row;
    };

    static TaskValue _valueOf(const Task& task);
    void _rebuild();

    PerRowValues<Task, TaskValue> _tasks;
    std::optional<std::optional<QString>> _listUid;
    QString _query;
    bool _hasTasks = false;
};

} // namespace ketravo
