#pragma once
// Hands one realtime event to the repository its type belongs to: note
// creation, update and processing are adopted by the notes, task creation,
// update, completion and reopening by the tasks, and each kind's deletion
// removes the local item. Unknown types are logged and left alone. A failing
// repository call is logged for this event only; nothing is thrown.

#include "sync/realtime_event.h"
#include "sync/server_event_target.h"

#include <QCoro/QCoroTask>

namespace ketravo {

// Both targets outlive the returned task.
QCoro::Task<void> routeRealtimeEvent(ServerEventTarget& notes, ServerEventTarget& tasks,
                                     RealtimeEvent event);

} // namespace ketravo
