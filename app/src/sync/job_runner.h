#pragma once
// Empties the job queue: claims due jobs one at a time, runs the handler registered
// for each job's type and records how it went. A failed job waits out its back-off
// while the loop goes on with the others; a job that has failed for good goes to
// the failure callback. An authentication failure pauses the rest of the queue
// until a later drain, without spending the job's attempt. Only one drain runs at a
// time; the first drain of a runner also recovers interrupted jobs and prunes old ones.

#include "sync/job_queue.h"

#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <map>

namespace ketravo {

class JobRunner
{
public:
    // Completes when the job's work is done; fails by throwing.
    using Handler = std::function<QCoro::Task<void>(SyncJob)>;
    using Handlers = std::map<JobType, Handler>;
    using FailureCallback = std::function<void(const SyncJob&, const std::exception_ptr&)>;

    JobRunner(JobQueue& queue, Handlers handlers, FailureCallback onFailure);

    // Completes when this drain ends, or at once when another drain is in progress.
    // Handler errors never escape; an error of the queue itself does.
    QCoro::Task<void> drain();

    bool isDraining() const { return _draining; }

private:
    QCoro::Task<void> _startOfLife();
    // False when the queue must pause until a later drain.
    QCoro::Task<bool> _run(SyncJob job);

    JobQueue& _queue;
    Handlers _handlers;
    FailureCallback _onFailure;
    bool _draining = false;
    bool _firstDrainDone = false;
};

} // namespace ketravo
