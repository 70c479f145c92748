#pragma once
// The task routes of the signed-in account, each announcing its change on the
// account's event streams:
//   GET    /api/v1/tasks?limit&offset&status   a page {"items","total","limit","offset"};
//                                              status "open" by default, "all" for every status
//   GET    /api/v1/tasks/{uid}                 the task with its "subtasks"
//   POST   /api/v1/tasks                       "task.created"
//   PATCH  /api/v1/tasks/{uid}                 "task.completed", "task.reopened" or "task.updated"
//   DELETE /api/v1/tasks/{uid}                 "task.deleted"
//   GET    /api/v1/task-lists, POST /api/v1/task-lists, PATCH /api/v1/task-lists/{uid}
// Due dates are calendar dates ("YYYY-MM-DD"); tags are sent as names and
// answered as objects {"uid","name","color"}. A create whose Idempotency-Key
// header the account sent before answers with the task that create made.
// Returns the store, whose data a test reset clears.

#include "auth_store.h"
#include "event_hub.h"
#include "router.h"
#include "tasks_store.h"

#include <memory>

namespace ketravo::devserver {

std::shared_ptr<TasksStore> addTasksRoutes(Router& router, Database& database, AuthStore& auth,
                                           EventHub& events);

// With test controls on:
//   POST /__test/tasks/paging {"ignore_offset", "delete_after_next_page"}  the list quirks of
//        TasksStore (each member optional); a reset turns them off.
void addTasksTestRoutes(Router& router, TasksStore& store);

} // namespace ketravo::devserver
