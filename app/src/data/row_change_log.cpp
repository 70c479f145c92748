/*
 * Gathers changed rowids per table through record(), until take() turns them into a CommittedWrite
 * and empties the log for the next job. Names that match none of the six tables are ignored.
 */
#include "data/row_change_log.h"

#include "data/tables/notebooks.h"
#include "data/tables/notes.h"
#include "data/tables/sync_jobs.h"
#include "data/tables/task_lists.h"
#include "data/tables/tasks.h"
#include "data/tables/templates.h"

#include <algorithm>
#include <optional>

namespace ketravo::detail {

namespace {

template <typename... Tables> std::optional<TableId> tableNamed(std::string_view name)
{
    std::optional<TableId> found;
    ((name == Tables::tableName ? void(found = Tables::tableId) : void()), ...);
    return found;
}

} // namespace

void RowChangeLog::record(std::string_view table, qint64 rowid)
{
    const std::optional<TableId> id =
        tableNamed<NotesTable, TasksTable, NotebooksTable, TaskListsTable, TemplatesTable,
                   SyncJobsTable>(table);
    if (!id || _overflowing.testFlag(*id)) {
        return;
    }
    std::vector<qint64>& rows = _rows[*id];
    rows.push_back(rowid);
    // Repeats count too: the 1001st entry, even for a row already listed, drops the whole list,
    // and the flag makes later calls return early. The table can still appear in the report's
    // written set, just without rows.
    if (rows.size() > maxRowsPerTable) {
        _overflowing |= *id;
        _rows.erase(*id);
    }
}

CommittedWrite RowChangeLog::take(TableSet written)
{
    CommittedWrite write{written, {}};
    for (auto& [table, rows] : _rows) {
        if (written.testFlag(table)) {
            // unique() removes only neighbouring repeats, hence the sort: 7, 3, 7 becomes 3, 7.
            std::sort(rows.begin(), rows.end());
            rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
            write.rows.emplace(table, std::move(rows));
        }
    }
    clear();
    return write;
}

void RowChangeLog::clear()
{
    _rows.clear();
    _overflowing = {};
}

} // namespace ketravo::detail
