/*
 * Turns a stored or received level into a priority, and a priority into its label, name and
 * colour, all read from one table. The table is indexed by the enum's value, so both must keep the
 * same order.
 */
#include "tasks/models/task_priority.h"

#include <array>

namespace ketravo {

namespace {

struct PriorityInfo
{
    const char* label;
    const char* displayName;
    quint32 color;
};

// Row 0 belongs to urgent and row 3 to low; a new enum value needs its row at the same place.
constexpr std::array<PriorityInfo, 4> priorities{{
    {"P1", "Urgent", 0xFFF87171},
    {"P2", "High", 0xFFFB923C},
    {"P3", "Medium", 0xFF60A5FA},
    {"P4", "Low", 0xFF94A3B8},
}};

const PriorityInfo& infoOf(TaskPriority priority)
{
    return priorities[static_cast<std::size_t>(priority)];
}

} // namespace

TaskPriority taskPriorityFromLevel(qint64 level)
{
    switch (level) {
    case 1:
        return TaskPriority::urgent;
    case 2:
        return TaskPriority::high;
    case 3:
        return TaskPriority::medium;
    default:
        return TaskPriority::low;
    }
}

QString priorityLabel(TaskPriority priority)
{
    return QString::fromLatin1(infoOf(priority).label);
}

QString priorityDisplayName(TaskPriority priority)
{
    return QString::fromLatin1(infoOf(priority).displayName);
}

quint32 priorityColor(TaskPriority priority)
{
    return infoOf(priority).color;
}

QString priorityColorText(TaskPriority priority)
{
    // The mask drops the alpha byte and the width of 6 keeps leading zeros: 0xFF94A3B8 becomes
    // 94a3b8, then "#94A3B8".
    return QStringLiteral("#%1")
        .arg(priorityColor(priority) & 0xFFFFFFu, 6, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace ketravo
