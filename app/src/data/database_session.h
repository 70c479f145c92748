#pragma once
// Typed statements on the open connection, for use on the database thread only: the
// work handed to AppDatabase::run and AppDatabase::transaction receives one. Remembers
// which tables its writes changed, for the change notifications.
//
// The first column of every table is its primary key; upsert() uses it as the conflict
// target.

#include "data/query.h"
#include "data/record_support.h"
#include "data/sqlite/connection.h"
#include "data/table_id.h"

#include <optional>
#include <tuple>
#include <vector>

namespace ketravo {

class DatabaseSession
{
public:
    explicit DatabaseSession(sqlite::Connection& connection);

    template <typename Table> std::vector<typename Table::Record> select(const Query<Table>& query)
    {
        sqlite::Statement statement = _prepare(
            QStringLiteral("SELECT %1 FROM %2%3")
                .arg(detail::columnList<Table>(), quoted(Table::tableName), query.clauses()),
            query.arguments());
        std::vector<typename Table::Record> rows;
        while (statement.step()) {
            rows.push_back(detail::readRecord<Table>(statement));
        }
        return rows;
    }

    // A row with its rowid and the values of the query's sort columns.
    template <typename Table> struct SortedRow
    {
        qint64 rowId;
        SortKey key;
        typename Table::Record record;
    };

    // The rows the query selects, in its order, each with its rowid and sort key.
    template <typename Table> std::vector<SortedRow<Table>> selectSorted(const Query<Table>& query)
    {
        return _readSorted(query, _prepare(QStringLiteral("SELECT %1 FROM %2%3")
                                               .arg(_sortedColumnList(query),
                                                    quoted(Table::tableName), query.clauses()),
                                           query.arguments()));
    }

    // The rows among `rowIds` that the query's condition selects, in rowid order, each
    // with its rowid and sort key.
    template <typename Table>
    std::vector<SortedRow<Table>> selectSortedByRowIds(const Query<Table>& query,
                                                       const std::vector<qint64>& rowIds)
    {
        QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE rowid IN "
                                     "(SELECT value FROM json_each(?))")
                          .arg(_sortedColumnList(query), quoted(Table::tableName));
        std::vector<sqlite::SqlValue> arguments{_jsonArray(rowIds)};
        if (const auto& condition = query.condition()) {
            sql += QStringLiteral(" AND (%1)").arg(condition->sql);
            arguments.insert(arguments.end(), condition->arguments.begin(),
                             condition->arguments.end());
        }
        sql += QStringLiteral(" ORDER BY rowid");
        return _readSorted(query, _prepare(sql, arguments));
    }

    // Changes whenever another connection has committed to the file since the last call.
    qint64 dataVersion() { return _connection.dataVersion(); }

    // The first row the query gives, reading at most one.
    template <typename Table>
    std::optional<typename Table::Record> selectOne(const Query<Table>& query)
    {
        auto rows = select(query.limit(1));
        return rows.empty() ? std::nullopt : std::optional(std::move(rows.front()));
    }

    template <typename Table> qint64 count(const Query<Table>& query)
    {
        sqlite::Statement statement = _prepare(QStringLiteral("SELECT COUNT(*) FROM %1%2")
                                                   .arg(quoted(Table::tableName), query.clauses()),
                                               query.arguments());
        statement.step();
        return statement.integer(0);
    }

    // Writes the present values; absent columns take their defaults. Returns the rowid.
    template <typename Companion> qint64 insert(const Companion& values)
    {
        using Table = typename Companion::Table;
        _insert(Table::tableId, Table::tableName, detail::presentValues<Table>(values), {});
        return _connection.lastInsertRowId();
    }

    // Inserts the row, or, when its primary key exists, updates that row with the present
    // values only.
    template <typename Companion> void upsert(const Companion& values)
    {
        using Table = typename Companion::Table;
        _insert(Table::tableId, Table::tableName, detail::presentValues<Table>(values),
                std::get<0>(Table::columns).name);
    }

    // Writes the present values into every row that matches; returns the number of rows.
    template <typename Companion>
    qint64 update(const Condition<typename Companion::Table::Record>& where,
                  const Companion& changes)
    {
        using Table = typename Companion::Table;
        return _update(Table::tableId, Table::tableName, detail::presentValues<Table>(changes),
                       where.sql, where.arguments);
    }

    // Returns the number of rows deleted.
    template <typename Record> qint64 deleteWhere(const Condition<Record>& where)
    {
        using Table = typename Record::Table;
        return _write(
            Table::tableId,
            QStringLiteral("DELETE FROM %1 WHERE %2").arg(quoted(Table::tableName), where.sql),
            where.arguments);
    }

    template <typename Table> qint64 deleteAll()
    {
        return _write(Table::tableId,
                      QStringLiteral("DELETE FROM %1").arg(quoted(Table::tableName)), {});
    }

    TableSet writtenTables() const { return _written; }

private:
    // The table's columns, then the rowid, then the sort columns.
    template <typename Table> static QString _sortedColumnList(const Query<Table>& query)
    {
        QString list = detail::columnList<Table>() + QStringLiteral(", rowid");
        for (const QString& column : query.sortColumns()) {
            list += QStringLiteral(", ") + column;
        }
        return list;
    }

    template <typename Table>
    static std::vector<SortedRow<Table>> _readSorted(const Query<Table>& query,
                                                     sqlite::Statement statement)
    {
        const int keyCount = int(query.sortOrders().size());
        const int rowIdColumn = statement.columnCount() - keyCount - 1;
        std::vector<SortedRow<Table>> rows;
        while (statement.step()) {
            SortKey key;
            key.values.reserve(std::size_t(keyCount));
            for (int i = 0; i < keyCount; ++i) {
                key.values.push_back(SortValue::read(statement, rowIdColumn + 1 + i));
            }
            rows.push_back({statement.integer(rowIdColumn), std::move(key),
                            detail::readRecord<Table>(statement)});
        }
        return rows;
    }

    static sqlite::SqlValue _jsonArray(const std::vector<qint64>& values);
    sqlite::Statement _prepare(const QString& sql, const std::vector<sqlite::SqlValue>& arguments);
    qint64 _write(TableId table, const QString& sql,
                  const std::vector<sqlite::SqlValue>& arguments);
    void _insert(TableId table, std::string_view tableName,
                 const std::vector<detail::ColumnValue>& values, std::string_view conflictKey);
    qint64 _update(TableId table, std::string_view tableName,
                   const std::vector<detail::ColumnValue>& values, const QString& where,
                   const std::vector<sqlite::SqlValue>& whereArguments);

    sqlite::Connection& _connection;
    TableSet _written;
};

} // namespace ketravo
