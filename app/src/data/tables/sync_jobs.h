/*
 * Maps one queued job to its row: SyncJob is the whole row, SyncJobsCompanion a partial one, and
 * SyncJobsTable links both to the SQL columns. Inserting starts from SyncJobsCompanion::insert,
 * which demands a type and a status because those two columns are neither nullable nor defaulted;
 * the other six can be left absent. The fields, the constants and the columns tuple have to be
 * kept in step by hand.
 */
#pragma once
// Table `sync_jobs`: the persistent queue of work for the server. Job numbers come from
// AUTOINCREMENT, so a number is never reused, not even after the table was emptied.

#include "data/column.h"
#include "data/enums.h"
#include "data/table_id.h"
#include "data/value.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <tuple>

namespace ketravo {

struct SyncJobsTable;
struct SyncJobsCompanion;

struct SyncJob
{
    using Table = SyncJobsTable;

    // Zero until a real number is set; AUTOINCREMENT starts at 1 on a new table, so the two do not
    // clash.
    qint64 id = 0;
    // The pushNote and pending initialisers apply only in memory; their columns have no DEFAULT.
    JobType type = JobType::pushNote;
    QString payloadJson;
    JobStatus status = JobStatus::pending;
    qint64 attempts = 0;
    std::optional<QString> lastError;
    QDateTime nextAttemptAt;
    QDateTime createdAt;

    SyncJob copyWith(const SyncJobsCompanion& changes) const;
    QString toString() const;

    friend bool operator==(const SyncJob&, const SyncJob&) = default;
};

struct SyncJobsCompanion
{
    using Table = SyncJobsTable;

    // The insert form: the required columns, plus any others given in `rest`.
    static SyncJobsCompanion insert(JobType type, JobStatus status, SyncJobsCompanion rest = {});

    Value<qint64> id;
    Value<JobType> type;
    Value<QString> payloadJson;
    Value<JobStatus> status;
    Value<qint64> attempts;
    Value<std::optional<QString>> lastError;
    Value<QDateTime> nextAttemptAt;
    Value<QDateTime> createdAt;
};

struct SyncJobsTable
{
    using Record = SyncJob;
    using Companion = SyncJobsCompanion;
    template <typename T> using Col = Column<SyncJob, SyncJobsCompanion, T>;

    static constexpr std::string_view tableName = "sync_jobs";
    static constexpr std::string_view recordName = "SyncJob";
    static constexpr TableId tableId = TableId::syncJobs;

    // SQLite accepts AUTOINCREMENT only on an INTEGER PRIMARY KEY, so this field has to stay an
    // integer type.
    static constexpr Col<qint64> id{"id", "id", &SyncJob::id, &SyncJobsCompanion::id,
                                    "PRIMARY KEY AUTOINCREMENT"};
    static constexpr Col<JobType> type{"type", "type", &SyncJob::type, &SyncJobsCompanion::type};
    // The default is an empty JSON object, so a job without a payload still holds valid JSON.
    static constexpr Col<QString> payloadJson{"payload_json", "payloadJson", &SyncJob::payloadJson,
                                              &SyncJobsCompanion::payloadJson, "DEFAULT '{}'"};
    static constexpr Col<JobStatus> status{"status", "status", &SyncJob::status,
                                           &SyncJobsCompanion::status};
    static constexpr Col<qint64> attempts{"attempts", "attempts", &SyncJob::attempts,
                                          &SyncJobsCompanion::attempts, "DEFAULT 0"};
    static constexpr Col<std::optional<QString>> lastError{
        "last_error", "lastError", &SyncJob::lastError, &SyncJobsCompanion::lastError};
    // Shares its default with createdAt. That default fills the column on insert only, so putting
    // a job off to a later time needs an explicit value here.
    static constexpr Col<QDateTime> nextAttemptAt{"next_attempt_at", "nextAttemptAt",
                                                  &SyncJob::nextAttemptAt,
                                                  &SyncJobsCompanion::nextAttemptAt, defaultNow};
    static constexpr Col<QDateTime> createdAt{"created_at", "createdAt", &SyncJob::createdAt,
                                              &SyncJobsCompanion::createdAt, defaultNow};

    static constexpr std::tuple columns{id,       type,      payloadJson,   status,
                                        attempts, lastError, nextAttemptAt, createdAt};
};

} // namespace ketravo
