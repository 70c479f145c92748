/*
 * Builds changed copies, text and insert companions for sync jobs.
 */
#include "data/tables/sync_jobs.h"

#include "data/record_support.h"

namespace ketravo {

SyncJob SyncJob::copyWith(const SyncJobsCompanion& changes) const
{
    return detail::applyChanges<SyncJobsTable>(*this, changes);
}

QString SyncJob::toString() const
{
    return detail::recordText<SyncJobsTable>(*this);
}

SyncJobsCompanion SyncJobsCompanion::insert(JobType type, JobStatus status, SyncJobsCompanion rest)
{
    // The id stays absent unless rest has it, so the database assigns the number.
    rest.type = type;
    rest.status = status;
    return rest;
}

} // namespace ketravo
