#pragma once
// The home shell's sync cycle: the repositories' pending work queued again, their pulls
// requested, then one drain, strictly one step after the other. A failing step ends the
// cycle (the error reaches the caller); the next cycle starts from the first step.
// Cycles may overlap: nobody waits for a running one.

#include <QCoro/QCoroTask>
#include <functional>
#include <vector>

namespace ketravo {

class NotesRepository;
class TasksRepository;

using SyncStep = std::function<QCoro::Task<void>()>;

// Notes and tasks resync, notebooks and task lists resync, notes and tasks pull, notebooks and
// task lists pull, drain. The repositories outlive the steps.
std::vector<SyncStep> homeSyncSteps(NotesRepository& notes, TasksRepository& tasks,
                                    SyncStep drainNow);

QCoro::Task<void> runSyncCycle(std::vector<SyncStep> steps);

} // namespace ketravo
