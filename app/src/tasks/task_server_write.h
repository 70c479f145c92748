#pragma once
// Writing a server copy of a task into the local row, on the database thread inside
// the caller's transaction. Every write that comes from the server goes through here
// (push answers, pulls, events), so one rule keeps what the user did: while the row
// holds a change that has not reached the server, the copy takes only the columns the
// server owns (uid, due time, subtask count, creation time), the user's title, notes,
// priority, due date, list, tags, status and position stay, and the row stays
// pendingPush so its queued push sends them.

#include "data/app_database.h"
#include "tasks/models/task_dto.h"

#include <optional>

namespace ketravo {

// Writes the copy under `id`. `pushed` is the row as a push read it before sending: the
// row then counts as holding an unsent change when it differs from that; otherwise
// when it is pendingPush.
void writeServerTask(DatabaseSession& session, const QString& id, const TaskDto& task,
                     const std::optional<Task>& pushed = std::nullopt);

} // namespace ketravo
