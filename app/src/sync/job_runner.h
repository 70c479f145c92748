#pragma once
// Empties the job queue: claims due jobs one at a time, runs the handler registered
// for each job's type and records how it went. A failed job waits out its back-off
// while the loop goes on with the others; a job that has failed for good goes to
// the failure callback. An authentication failure pauses the rest of the queue
// until a later drain, without spending the job's attempt. Only one drain runs at a
// time; each drain first prunes old finished jobs, and the first drain of a runner also
// recovers interrupted jobs.
// A runner may be destroyed part-way through a drain (its engine closed): the drain
// then ends at its next step without touching the runner or the queue again.
//
// When a session ends, stop() holds the runner still (the drain in progress ends
// before its next claim, and no new one starts) and completes once nothing runs, so
// the session's data can go without a handler writing into the emptied tables;
// resume() lets drains run again.

#include "core/pending_work.h"
#include "sync/job_queue.h"

#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <map>
#include <memory>

namespace ketravo {

class JobRunner
{
public:
    // Completes when the job's work is done; fails by throwing.
    using Handler = std::function<QCoro::Task<void>(SyncJob)>;
    using Handlers = std::map<JobType, Handler>;
    using FailureCallback = std::function<void(const SyncJob&, const std::exception_ptr&)>;

    JobRunner(JobQueue& queue, Handlers handlers, FailureCallback onFailure);
    ~JobRunner();

    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Completes when this drain ends, or at once when another drain is in progress.
    // Handler errors never escape; an error of the queue itself does.
    QCoro::Task<void> drain();

    bool isDraining() const { return !_lifetime->drains->isIdle(); }
    // Completes when no drain is in progress: at once when none is.
    QCoro::Task<void> drainEnded();

    // No drain starts, the one in progress ends before its next claim; completes
    // when it has ended.
    QCoro::Task<void> stop();
    void resume();

private:
    // Shared with the drain in progress, which outlives the runner when the runner is
    // destroyed while it waits.
    struct Lifetime
    {
        std::shared_ptr<PendingWork> drains = PendingWork::create();
        bool stopped = false;
        bool runnerGone = false;
    };
    using LifetimeRef = std::shared_ptr<Lifetime>;

    // False when the drain must end: the queue pauses until a later drain, or the runner is gone.
    QCoro::Task<bool> _run(SyncJob job, LifetimeRef lifetime);

    JobQueue& _queue;
    Handlers _handlers;
    FailureCallback _onFailure;
    LifetimeRef _lifetime = std::make_shared<Lifetime>();
    bool _firstDrainDone = false;
};

} // namespace ketravo
