#pragma once
// What one committed write through the database's connection changed: the tables, and
// for each of them the rowids of the rows inserted, updated or deleted, where known.
// They are not known for a table emptied at once (DELETE without WHERE) or one where the
// write touched more rows than are worth listing; a reader then takes any row of that
// table as changed.

#include "data/table_id.h"

#include <QtGlobal>
#include <map>
#include <vector>

namespace ketravo {

struct CommittedWrite
{
    TableSet tables;
    // Sorted, without repeats.
    std::map<TableId, std::vector<qint64>> rows;

    // The changed rows of `table`, or nullptr when any row of it may have changed.
    const std::vector<qint64>* rowsOf(TableId table) const
    {
        const auto found = rows.find(table);
        return found == rows.end() ? nullptr : &found->second;
    }
};

} // namespace ketravo
