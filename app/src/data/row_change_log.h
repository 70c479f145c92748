#pragma once
// Collects, on the database thread, the rows one job's statements change (fed by the
// connection's row-change handler), and turns them into the report of a committed write.
// Past `maxRowsPerTable` rows a table's rows are no longer listed.

#include "data/committed_write.h"

#include <string_view>

namespace ketravo::detail {

class RowChangeLog
{
public:
    static constexpr std::size_t maxRowsPerTable = 1000;

    void record(std::string_view table, qint64 rowid);
    // The report for a job that wrote `written`; the log is empty afterwards.
    CommittedWrite take(TableSet written);
    void clear();

private:
    std::map<TableId, std::vector<qint64>> _rows;
    TableSet _overflowing;
};

} // namespace ketravo::detail
