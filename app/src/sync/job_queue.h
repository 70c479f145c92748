#pragma once
// The persistent queue of work for the server, kept in `sync_jobs`; the only writer of
// that table. Repositories add jobs, the runner claims one at a time and reports how it
// went; a failing job waits 2, 4, 8, 16 s and is given up after `maxAttempts` failures.
//
// Both UI engines run a queue on their own connection to the one file, sharing the
// process's ClaimedJobs: recoverInterruptedJobs() resets every running job that no
// engine of this process claimed (it belonged to a process that is gone, however
// recently it was claimed), and never takes a job from under the other engine's runner.

#include "data/app_database.h"
#include "sync/claimed_jobs.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace ketravo {

class JobQueue
{
public:
    using Clock = std::function<QDateTime()>;
    using Payload = nlohmann::ordered_json;

    // `claims` is the one set of the process, shared with the other engine's queue.
    JobQueue(AppDatabase& database, int maxAttempts, Clock now = &QDateTime::currentDateTime,
             std::shared_ptr<ClaimedJobs> claims = std::make_shared<ClaimedJobs>());

    QCoro::Task<qint64> enqueue(JobType type, const Payload& payload);
    // The id of a pending or running job with the same type and identically encoded
    // payload, or of a new job. Not atomic: two concurrent calls may both insert.
    QCoro::Task<qint64> enqueueUnique(JobType type, const Payload& payload);
    // The oldest due pending job, already marked running; atomic across connections. A push,
    // upload or process job waits while another such job for the same item runs in either
    // engine.
    QCoro::Task<std::optional<SyncJob>> claimNext();
    QCoro::Task<void> complete(qint64 id);
    // One failed attempt; true when the job has now been given up.
    QCoro::Task<bool> fail(qint64 id, QString error);
    // The job could not run for a reason that is not its own: retried in 30 s, no attempt spent.
    QCoro::Task<void> deferWithoutAttempt(qint64 id, QString error);
    // Deletes done and failed jobs created more than 7 days ago; returns how many.
    QCoro::Task<qint64> pruneFinished();
    // Makes running jobs that this process did not claim due again, without spending an
    // attempt.
    QCoro::Task<void> recoverInterruptedJobs();

private:
    AppDatabase& _database;
    int _maxAttempts;
    Clock _now;
    std::shared_ptr<ClaimedJobs> _claims;
};

} // namespace ketravo
