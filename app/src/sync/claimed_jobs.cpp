/*
 * Guards one set of ids with a mutex, for adding and lookup across threads.
 */
#include "sync/claimed_jobs.h"

namespace ketravo {

void ClaimedJobs::add(qint64 id)
{
    const std::lock_guard lock(_mutex);
    _ids.insert(id);
}

bool ClaimedJobs::contains(qint64 id) const
{
    const std::lock_guard lock(_mutex);
    return _ids.contains(id);
}

} // namespace ketravo
