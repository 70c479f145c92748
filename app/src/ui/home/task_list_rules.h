#pragma once
// The tasks list's rules as plain functions: which tasks a list and a search text keep,
// their order, and the id order a drag hands to the repository.

#include "data/app_database.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace ketravo {

// What a search looks through: title, notes and list name joined by spaces, lower-cased.
QString taskSearchText(const Task& task);

// The indices of the tasks of the selected list (all when none is selected; none while the
// selected list has no server uid yet) whose search text contains the query: pinned first,
// then the others, each part in the order given. `searchTextOf(index)` gives the search
// text (see taskSearchText) of the task at `index`.
template <typename Tasks, typename SearchTextOf>
std::vector<std::size_t> visibleTasks(const Tasks& tasks,
                                      const std::optional<std::optional<QString>>& listUid,
                                      const QString& query, SearchTextOf searchTextOf)
{
    std::vector<std::size_t> kept;
    kept.reserve(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const Task& task = tasks[i];
        if (listUid && (!*listUid || task.listUid != **listUid)) {
            continue;
        }
        if (query.isEmpty() || searchTextOf(i).contains(query)) {
            kept.push_back(i);
        }
    }
    std::stable_partition(kept.begin(), kept.end(),
                          [&tasks](std::size_t i) { return tasks[i].pinned; });
    return kept;
}

// The ids after moving the one at `from` to `to`, an index counted after its removal; none
// when nothing moves (a drop on its own place, or an index out of range).
std::optional<QStringList> reorderedIds(QStringList ids, qsizetype from, qsizetype to);

} // namespace ketravo
