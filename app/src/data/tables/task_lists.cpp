/*
 * Builds changed copies, text and insert companions for task lists.
 */
#include "data/tables/task_lists.h"

#include "data/record_support.h"

namespace ketravo {

TaskList TaskList::copyWith(const TaskListsCompanion& changes) const
{
    return detail::applyChanges<TaskListsTable>(*this, changes);
}

QString TaskList::toString() const
{
    return detail::recordText<TaskListsTable>(*this);
}

TaskListsCompanion TaskListsCompanion::insert(QString id, QString name, TaskListSyncState syncState,
                                              TaskListsCompanion rest)
{
    // Moves the by-value strings instead of copying them, and overwrites any id, name or syncState
    // that rest brought along.
    rest.id = std::move(id);
    rest.name = std::move(name);
    rest.syncState = syncState;
    return rest;
}

} // namespace ketravo
