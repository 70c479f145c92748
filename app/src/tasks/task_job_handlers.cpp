/*
 * Fills the handler map with one entry for each of four job types, each passing its job to the
 * repository. The lambdas hold the repository by reference, so copying the map does not copy it.
 */
#include "tasks/task_job_handlers.h"

namespace ketravo {

void registerTaskJobHandlers(JobRunner::Handlers& handlers, TasksRepository& tasks)
{
    handlers[JobType::pushTask] = [&tasks](SyncJob job) { return tasks.handlePushJob(job); };
    handlers[JobType::pullTasks] = [&tasks](SyncJob job) { return tasks.handlePullJob(job); };
    handlers[JobType::pushTaskList] = [&tasks](SyncJob job) {
        return tasks.handlePushTaskListJob(job);
    };
    handlers[JobType::pullTaskLists] = [&tasks](SyncJob job) {
        return tasks.handlePullTaskListsJob(job);
    };
}

} // namespace ketravo
