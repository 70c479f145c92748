#pragma once
// The handlers of the tasks' sync jobs, registered by whoever builds the runner: the push and
// pull of tasks and of task lists.

#include "sync/job_runner.h"
#include "tasks/tasks_repository.h"

namespace ketravo {

// `tasks` outlives the handlers.
void registerTaskJobHandlers(JobRunner::Handlers& handlers, TasksRepository& tasks);

} // namespace ketravo
