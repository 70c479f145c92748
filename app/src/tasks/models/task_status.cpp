/*
 * Matches the status text with its case, so "Completed" reads as open, just like an unknown text.
 */
#include "tasks/models/task_status.h"

namespace ketravo {

TaskStatus taskStatusFromWire(const QString& text)
{
    if (text == QLatin1String("completed")) {
        return TaskStatus::completed;
    }
    if (text == QLatin1String("archived")) {
        return TaskStatus::archived;
    }
    return TaskStatus::open;
}

} // namespace ketravo
