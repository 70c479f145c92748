#pragma once
// Names the six tables, so that change notifications can say which ones a write touched.

#include <QFlags>

namespace ketravo {

enum class TableId
{
    notes = 0x01,
    tasks = 0x02,
    notebooks = 0x04,
    taskLists = 0x08,
    templates = 0x10,
    syncJobs = 0x20,
};

Q_DECLARE_FLAGS(TableSet, TableId)
Q_DECLARE_OPERATORS_FOR_FLAGS(TableSet)

} // namespace ketravo
