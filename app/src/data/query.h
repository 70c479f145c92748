#pragma once
// A typed SELECT over one table: an optional condition, sort keys and a row limit.
//
//     Query<NotesTable>()
//         .where(NotesTable::deletedAt.isNull())
//         .orderBy(NotesTable::updatedAt, SortOrder::descending)

#include "data/column.h"

#include <QStringList>
#include <optional>

namespace ketravo {

enum class SortOrder
{
    ascending,
    descending,
};

template <typename Table> class Query
{
public:
    using Record = typename Table::Record;

    // Adds a condition; several are combined with AND.
    Query where(const Condition<Record>& condition) const
    {
        Query next = *this;
        next._filter = _filter ? *_filter && condition : condition;
        return next;
    }

    // Adds a sort key after the ones already given.
    template <typename Companion, typename T>
    Query orderBy(const Column<Record, Companion, T>& column,
                  SortOrder order = SortOrder::ascending) const
    {
        Query next = *this;
        next._ordering.append(quoted(column.name) + (order == SortOrder::ascending
                                                         ? QStringLiteral(" ASC")
                                                         : QStringLiteral(" DESC")));
        return next;
    }

    Query limit(qint64 rows) const
    {
        Query next = *this;
        next._limit = rows;
        return next;
    }

    // " WHERE … ORDER BY … LIMIT n", each part only when given.
    QString clauses() const
    {
        QString sql;
        if (_filter) {
            sql += QStringLiteral(" WHERE ") + _filter->sql;
        }
        if (!_ordering.isEmpty()) {
            sql += QStringLiteral(" ORDER BY ") + _ordering.join(QStringLiteral(", "));
        }
        if (_limit) {
            sql += QStringLiteral(" LIMIT ") + QString::number(*_limit);
        }
        return sql;
    }

    std::vector<sqlite::SqlValue> arguments() const
    {
        return _filter ? _filter->arguments : std::vector<sqlite::SqlValue>();
    }

private:
    std::optional<Condition<Record>> _filter;
    QStringList _ordering;
    std::optional<qint64> _limit;
};

} // namespace ketravo
