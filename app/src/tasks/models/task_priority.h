#pragma once
// TaskPriority: the four priority levels, 1 (urgent) to 4 (low), each with a
// short label ("P1" … "P4"), a display name and an ARGB colour for the
// priority dot. The colours are chosen to stay apart and readable on the dark
// theme; low keeps the server's default grey #94A3B8. A stored or received
// level maps 1, 2, 3 to urgent, high, medium and anything else to low.

#include <QString>
#include <QtGlobal>

namespace ketravo {

enum class TaskPriority
{
    urgent,
    high,
    medium,
    low,
};

TaskPriority taskPriorityFromLevel(qint64 level);
QString priorityLabel(TaskPriority priority);
QString priorityDisplayName(TaskPriority priority);
quint32 priorityColor(TaskPriority priority);
// The colour as stored and sent: "#" and six upper-case hex digits, alpha dropped.
QString priorityColorText(TaskPriority priority);

} // namespace ketravo
