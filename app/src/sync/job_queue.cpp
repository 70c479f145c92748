#include "sync/job_queue.h"

#include "sync/job_payload.h"

#include <QStringList>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

namespace ketravo {

namespace {

constexpr qint64 deferSeconds = 30;
constexpr qint64 keepFinishedSeconds = 7 * 24 * 60 * 60;

QString encode(const JobQueue::Payload& payload)
{
    return QString::fromStdString(payload.dump());
}

SyncJobsCompanion newJob(JobType type, QString payloadJson, const QDateTime& t)
{
    return SyncJobsCompanion::insert(
        type, JobStatus::pending,
        {.payloadJson = std::move(payloadJson), .nextAttemptAt = t, .createdAt = t});
}

Query<SyncJobsTable> liveJobLike(JobType type, const QString& payloadJson)
{
    return Query<SyncJobsTable>().where(
        SyncJobsTable::type == type && SyncJobsTable::payloadJson == payloadJson &&
        SyncJobsTable::status.isIn({JobStatus::pending, JobStatus::running}));
}

// Payload keys that name the item of a push, upload or process job ("noteId" for all
// three of a note); every other job names none.
constexpr std::array<const char*, 4> itemKeys{NoteJobPayload::idKey, TaskJobPayload::idKey,
                                              NotebookJobPayload::idKey, TaskListJobPayload::idKey};

// The item a job works on, as "noteId:…"; none for a job that names no item.
std::optional<QString> itemOf(const QString& payloadJson)
{
    const auto payload = nlohmann::json::parse(payloadJson.toStdString(), nullptr, false);
    if (!payload.is_object()) {
        return std::nullopt;
    }
    for (const char* key : itemKeys) {
        const auto value = payload.find(key);
        if (value != payload.end() && value->is_string()) {
            return QLatin1String(key) + QLatin1Char(':') +
                   QString::fromStdString(value->get<std::string>());
        }
    }
    return std::nullopt;
}

// The job names none of these items; the same reading of the payload as itemOf().
Condition<SyncJob> itemNotIn(const std::vector<QString>& items)
{
    QStringList keys;
    for (const char* key : itemKeys) {
        keys << QStringLiteral("'%1:' || json_extract(\"payload_json\", '$.%1')")
                    .arg(QLatin1String(key));
    }
    Condition<SyncJob> condition{
        QStringLiteral("NOT json_valid(\"payload_json\") OR COALESCE(%1) IS NULL OR "
                       "COALESCE(%1) NOT IN (")
            .arg(keys.join(QStringLiteral(", "))),
        {}};
    for (const QString& item : items) {
        condition.sql += condition.arguments.empty() ? QStringLiteral("?") : QStringLiteral(", ?");
        condition.arguments.push_back(item);
    }
    condition.sql += QLatin1Char(')');
    return condition;
}

// A write's row count turned into a plain completion. The statement's temporaries stay
// in the caller, outside any coroutine frame (see core/named_task.h).
QCoro::Task<void> written(QCoro::Task<qint64> write)
{
    co_await std::move(write);
}

} // namespace

JobQueue::JobQueue(AppDatabase& database, int maxAttempts, Clock now,
                   std::shared_ptr<ClaimedJobs> claims)
    : _database(database)
    , _maxAttempts(maxAttempts)
    , _now(std::move(now))
    , _claims(std::move(claims))
{}

QCoro::Task<qint64> JobQueue::enqueue(JobType type, const Payload& payload)
{
    return _database.insert(newJob(type, encode(payload), _now()));
}

QCoro::Task<qint64> JobQueue::enqueueUnique(JobType type, const Payload& payload)
{
    // Both statements in one piece of work on the database thread, so that nothing here
    // waits on this object between them; each still commits by itself.
    return _database.run(
        [type, payloadJson = encode(payload), t = _now()](DatabaseSession& session) {
            const auto existing = session.selectOne(liveJobLike(type, payloadJson));
            return existing ? existing->id : session.insert(newJob(type, payloadJson, t));
        });
}

QCoro::Task<std::optional<SyncJob>> JobQueue::claimNext()
{
    const QDateTime t = _now();
    return _database.transaction(
        [t, claims = _claims](DatabaseSession& session) -> std::optional<SyncJob> {
            // A job for an item that a job of either engine is working on waits: two pushes of
            // a note that never reached the server would both create it.
            std::vector<QString> busy;
            for (const SyncJob& running : session.select(
                     Query<SyncJobsTable>().where(SyncJobsTable::status == JobStatus::running))) {
                if (const std::optional<QString> item = itemOf(running.payloadJson)) {
                    busy.push_back(*item);
                }
            }
            Condition<SyncJob> claimable =
                SyncJobsTable::status == JobStatus::pending && SyncJobsTable::nextAttemptAt <= t;
            if (!busy.empty()) {
                claimable = claimable && itemNotIn(busy);
            }
            auto job = session.selectOne(
                Query<SyncJobsTable>().where(claimable).orderBy(SyncJobsTable::createdAt));
            if (!job) {
                return std::nullopt;
            }
            session.update(SyncJobsTable::id == job->id,
                           SyncJobsCompanion{.status = JobStatus::running});
            // Recorded before the commit: whoever sees the job running also sees the claim.
            claims->add(job->id);
            job->status = JobStatus::running;
            return job;
        });
}

QCoro::Task<void> JobQueue::complete(qint64 id)
{
    return written(
        _database.update(SyncJobsTable::id == id, SyncJobsCompanion{.status = JobStatus::done}));
}

QCoro::Task<bool> JobQueue::fail(qint64 id, QString error)
{
    const QDateTime t = _now();
    const int maxAttempts = _maxAttempts;
    return _database.transaction([id, error = std::move(error), t,
                                  maxAttempts](DatabaseSession& session) {
        const auto job = session.selectOne(Query<SyncJobsTable>().where(SyncJobsTable::id == id));
        if (!job) {
            return false;
        }
        const qint64 n = job->attempts + 1;
        if (n >= maxAttempts) {
            session.update(SyncJobsTable::id == id,
                           SyncJobsCompanion{.status = JobStatus::failed,
                                             .attempts = n,
                                             .lastError = std::optional(error)});
            return true;
        }
        session.update(SyncJobsTable::id == id,
                       SyncJobsCompanion{.status = JobStatus::pending,
                                         .attempts = n,
                                         .lastError = std::optional(error),
                                         .nextAttemptAt = t.addSecs(qint64(1) << n)});
        return false;
    });
}

QCoro::Task<void> JobQueue::deferWithoutAttempt(qint64 id, QString error)
{
    return written(_database.update(
        SyncJobsTable::id == id, SyncJobsCompanion{.status = JobStatus::pending,
                                                   .lastError = std::optional(std::move(error)),
                                                   .nextAttemptAt = _now().addSecs(deferSeconds)}));
}

QCoro::Task<qint64> JobQueue::pruneFinished()
{
    return _database.deleteWhere(SyncJobsTable::status.isIn({JobStatus::done, JobStatus::failed}) &&
                                 SyncJobsTable::createdAt < _now().addSecs(-keepFinishedSeconds));
}

QCoro::Task<void> JobQueue::recoverInterruptedJobs()
{
    return _database.transaction([t = _now(), claims = _claims](DatabaseSession& session) {
        std::vector<qint64> interrupted;
        for (const SyncJob& job : session.select(
                 Query<SyncJobsTable>().where(SyncJobsTable::status == JobStatus::running))) {
            if (!claims->contains(job.id)) {
                interrupted.push_back(job.id);
            }
        }
        if (!interrupted.empty()) {
            session.update(SyncJobsTable::id.isIn(interrupted),
                           SyncJobsCompanion{.status = JobStatus::pending, .nextAttemptAt = t});
        }
    });
}

} // namespace ketravo
