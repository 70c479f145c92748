/*
 * Builds changed copies, text and insert companions for tasks.
 */
#include "data/tables/tasks.h"

#include "data/record_support.h"

namespace ketravo {

Task Task::copyWith(const TasksCompanion& changes) const
{
    return detail::applyChanges<TasksTable>(*this, changes);
}

QString Task::toString() const
{
    return detail::recordText<TasksTable>(*this);
}

TasksCompanion TasksCompanion::insert(QString id, QString title, TaskSyncState syncState,
                                      TasksCompanion rest)
{
    // These assignments come after rest is filled, so the named parameters take precedence over
    // the same fields in rest.
    rest.id = std::move(id);
    rest.title = std::move(title);
    rest.syncState = syncState;
    return rest;
}

} // namespace ketravo
