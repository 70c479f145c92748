/*
 * Lists the steps of one home sync and runs them strictly one after another, resyncs before pulls
 * and drainNow last.
 */
#include "ui/home/home_sync_cycle.h"

#include "notes/notes_repository.h"
#include "tasks/tasks_repository.h"

namespace ketravo {

std::vector<SyncStep> homeSyncSteps(NotesRepository& notes, TasksRepository& tasks,
                                    SyncStep drainNow)
{
    return {
        [&notes] { return notes.resyncPending(); },
        [&tasks] { return tasks.resyncPending(); },
        [&notes] { return notes.resyncPendingNotebooks(); },
        [&tasks] { return tasks.resyncPendingTaskLists(); },
        [&notes] { return notes.requestPull(); },
        [&tasks] { return tasks.requestPull(); },
        [&notes] { return notes.requestPullNotebooks(); },
        [&tasks] { return tasks.requestPullTaskLists(); },
        std::move(drainNow),
    };
}

QCoro::Task<void> runSyncCycle(std::vector<SyncStep> steps)
{
    // The vector is taken by value so that the callables live in the coroutine while it is
    // suspended. A step that throws ends the cycle.
    for (const auto& step : steps) {
        co_await step();
    }
}

} // namespace ketravo
