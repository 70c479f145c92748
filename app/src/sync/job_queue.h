#pragma once
// The persistent queue of work for the server, kept in `sync_jobs`; the only writer of
// that table. Repositories add jobs, the runner claims one at a time and reports how it
// went; a failing job waits 2, 4, 8, 16 s and is given up after `maxAttempts` failures.
//
// Both UI engines run a queue on their own connection to the one file. A claim stamps
// `nextAttemptAt` with the claim time (the column means nothing while a job runs), and
// recoverInterruptedJobs() resets only running jobs claimed before this process
// started: those belonged to a process that is gone, while a job the other engine
// claimed is never taken from under its runner. No schema change, so version-5 files
// (whose running jobs all carry earlier stamps) recover as before.

#include "data/app_database.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace ketravo {

class JobQueue
{
public:
    using Clock = std::function<QDateTime()>;
    using Payload = nlohmann::ordered_json;

    // `processStartedAt` is the same moment for both engines' queues of one process.
    JobQueue(AppDatabase& database, int maxAttempts, QDateTime processStartedAt,
             Clock now = &QDateTime::currentDateTime);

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
    // Makes running jobs of an earlier process due again, without spending an attempt.
    QCoro::Task<void> recoverInterruptedJobs();

private:
    AppDatabase& _database;
    int _maxAttempts;
    QDateTime _processStartedAt;
    Clock _now;
};

} // namespace ketravo
