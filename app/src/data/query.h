#pragma once
// A typed SELECT over one table: an optional condition, sort keys and a row limit.
//
//     Query<NotesTable>()
//         .where(NotesTable::deletedAt.isNull())
//         .orderBy(NotesTable::updatedAt, SortOrder::descending)

#include "data/column.h"
#include "data/sort_key.h"

#include <QStringList>
#include <optional>

namespace ketravo {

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
        next._sortColumns.append(quoted(column.name));
        next._sortOrders.push_back(order);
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
        if (!_sortColumns.isEmpty()) {
            QStringList terms;
            for (qsizetype i = 0; i < _sortColumns.size(); ++i) {
                terms.append(_sortColumns[i] + (_sortOrders[std::size_t(i)] == SortOrder::ascending
                                                    ? QStringLiteral(" ASC")
                                                    : QStringLiteral(" DESC")));
            }
            sql += QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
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

    const std::optional<Condition<Record>>& condition() const { return _filter; }
    // The quoted names of the sort columns and their orders, the first key first.
    const QStringList& sortColumns() const { return _sortColumns; }
    const std::vector<SortOrder>& sortOrders() const { return _sortOrders; }
    bool limited() const { return _limit.has_value(); }

private:
    std::optional<Condition<Record>> _filter;
    QStringList _sortColumns;
    std::vector<SortOrder> _sortOrders;
    std::optional<qint64> _limit;
};

} // namespace ketravo
