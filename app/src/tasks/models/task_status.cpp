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

QString taskStatusWire(TaskStatus status)
{
    switch (status) {
    case TaskStatus::completed:
        return QStringLiteral("completed");
    case TaskStatus::archived:
        return QStringLiteral("archived");
    case TaskStatus::open:
        break;
    }
    return QStringLiteral("open");
}

} // namespace ketravo
