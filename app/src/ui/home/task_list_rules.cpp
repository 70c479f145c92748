#include "ui/home/task_list_rules.h"

#include <algorithm>

namespace ketravo {

bool taskMatches(const Task& task, const QString& query)
{
    if (query.isEmpty()) {
        return true;
    }
    return QStringList{task.title, task.notes.value_or(QString()),
                       task.listName.value_or(QString())}
        .join(QLatin1Char(' '))
        .toLower()
        .contains(query);
}

std::vector<const Task*> visibleTasks(const std::vector<Task>& tasks,
                                      const std::optional<std::optional<QString>>& listUid,
                                      const QString& query)
{
    std::vector<const Task*> kept;
    kept.reserve(tasks.size());
    for (const auto& task : tasks) {
        if (listUid && (!*listUid || task.listUid != **listUid)) {
            continue;
        }
        if (taskMatches(task, query)) {
            kept.push_back(&task);
        }
    }
    std::stable_partition(kept.begin(), kept.end(), [](const Task* t) { return t->pinned; });
    return kept;
}

std::optional<QStringList> reorderedIds(QStringList ids, qsizetype from, qsizetype to)
{
    if (from < 0 || from >= ids.size() || to < 0 || to >= ids.size() || from == to) {
        return std::nullopt;
    }
    const QString moved = ids.takeAt(from);
    ids.insert(to, moved);
    return ids;
}

} // namespace ketravo
