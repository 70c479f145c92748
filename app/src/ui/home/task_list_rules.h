#pragma once
// The tasks list's rules as plain functions: which tasks a list and a search text keep,
// their order, and the id order a drag hands to the repository.

#include "data/app_database.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ketravo {

// Title, notes and list name joined by spaces, lower-cased, contain the query (an empty
// query keeps every task).
bool taskMatches(const Task& task, const QString& query);

// The tasks of the selected list (all when none is selected; none while the selected list
// has no server uid yet) that match the query: pinned first, then the others, each part in
// the order given.
std::vector<const Task*> visibleTasks(const std::vector<Task>& tasks,
                                      const std::optional<std::optional<QString>>& listUid,
                                      const QString& query);

// The ids after moving the one at `from` to `to`, an index counted after its removal; none
// when nothing moves (a drop on its own place, or an index out of range).
std::optional<QStringList> reorderedIds(QStringList ids, qsizetype from, qsizetype to);

} // namespace ketravo
