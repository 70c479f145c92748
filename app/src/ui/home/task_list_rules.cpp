/*
 * Builds the lower-cased text a task is searched by and works out the id order after a drag.
 */
#include "ui/home/task_list_rules.h"

namespace ketravo {

QString taskSearchText(const Task& task)
{
    return QStringList{task.title, task.notes.value_or(QString()),
                       task.listName.value_or(QString())}
        .join(QLatin1Char(' '))
        .toLower();
}

std::optional<QStringList> reorderedIds(QStringList ids, qsizetype from, qsizetype to)
{
    if (from < 0 || from >= ids.size() || to < 0 || to >= ids.size() || from == to) {
        return std::nullopt;
    }
    // Moving 0 to 2 in A, B, C, D first leaves B, C, D and then gives B, C, A, D.
    const QString moved = ids.takeAt(from);
    ids.insert(to, moved);
    return ids;
}

} // namespace ketravo
