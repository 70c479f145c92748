#pragma once
// TaskStatus: where a task stands. The wire texts "completed" and "archived"
// read as themselves and every other text as open; rows keep the text as sent.

#include <QString>

namespace ketravo {

enum class TaskStatus
{
    open,
    completed,
    archived,
};

TaskStatus taskStatusFromWire(const QString& text);

} // namespace ketravo
