#pragma once
// Reads one job row straight from the table, for checking what the queue wrote.

#include "await_task.h"
#include "data/app_database.h"

#include <stdexcept>

namespace ketravo::test {

inline SyncJob storedJob(AppDatabase& database, qint64 id)
{
    auto row = awaitTask(database.selectOne(Query<SyncJobsTable>().where(SyncJobsTable::id == id)));
    if (!row) {
        throw std::runtime_error("no such job");
    }
    return *row;
}

} // namespace ketravo::test
