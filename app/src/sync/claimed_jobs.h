#pragma once
// The ids of the jobs this process has claimed. Both UI engines' queues share one
// set, so that recovery can tell a job left running by a process that is gone (not
// in the set, whatever its time stamps say) from one that the other engine is
// running right now (in the set). An id stays for the life of the process: while the
// process runs it is the only writer of the file, so a running job with a recorded
// id was claimed here. Claims are recorded on the database threads, hence the lock.

#include <QtGlobal>
#include <mutex>
#include <unordered_set>

namespace ketravo {

class ClaimedJobs
{
public:
    void add(qint64 id);
    bool contains(qint64 id) const;

private:
    mutable std::mutex _mutex;
    std::unordered_set<qint64> _ids;
};

} // namespace ketravo
