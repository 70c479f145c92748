#pragma once
// What every table gets from its column list, written once: reading a row into a record,
// applying a partial update to a record, the present values of a partial update, the
// text form of a record, and the SQL that creates the table.
//
// A table type provides `Record`, `Companion`, `tableName`, `recordName`, `tableId` and
// `columns`, a tuple of its Column descriptions in column order.

#include "data/column.h"
#include "data/sqlite/statement.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace ketravo::detail {

template <typename Table, typename F> void forEachColumn(F&& visit)
{
    std::apply([&](const auto&... column) { (visit(column), ...); }, Table::columns);
}

template <typename ColumnType> using FieldType = typename std::remove_cvref_t<ColumnType>::Type;

// The row must hold the table's columns in column order (see columnList).
template <typename Table> typename Table::Record readRecord(const sqlite::Statement& row)
{
    typename Table::Record record;
    int index = 0;
    std::string_view current;
    try {
        forEachColumn<Table>([&](const auto& column) {
            current = column.name;
            record.*(column.member) =
                ColumnCodec<FieldType<decltype(column)>>::decode(row, index++);
        });
    } catch (const ValueFormatError& error) {
        throw StoredValueError(sqlText(Table::tableName), sqlText(current), error.problem);
    }
    return record;
}

template <typename Table>
typename Table::Record applyChanges(typename Table::Record record,
                                    const typename Table::Companion& changes)
{
    forEachColumn<Table>([&](const auto& column) {
        const auto& change = changes.*(column.change);
        if (change.isPresent()) {
            record.*(column.member) = change.value();
        }
    });
    return record;
}

struct ColumnValue
{
    std::string_view column;
    sqlite::SqlValue value;
};

template <typename Table>
std::vector<ColumnValue> presentValues(const typename Table::Companion& changes)
{
    std::vector<ColumnValue> values;
    forEachColumn<Table>([&](const auto& column) {
        const auto& change = changes.*(column.change);
        if (change.isPresent()) {
            values.push_back({column.name, column.encode(change.value())});
        }
    });
    return values;
}

// "id", "remote_uid", … in column order.
template <typename Table> const QString& columnList()
{
    static const QString list = [] {
        QStringList names;
        forEachColumn<Table>([&](const auto& column) { names.append(quoted(column.name)); });
        return names.join(QStringLiteral(", "));
    }();
    return list;
}

template <typename Table> QString createTableSql()
{
    QStringList definitions;
    forEachColumn<Table>([&](const auto& column) { definitions.append(column.definition()); });
    return QStringLiteral("CREATE TABLE %1 (%2)")
        .arg(quoted(Table::tableName), definitions.join(QStringLiteral(", ")));
}

template <typename Table> std::optional<QString> columnDefinition(std::string_view name)
{
    std::optional<QString> definition;
    forEachColumn<Table>([&](const auto& column) {
        if (column.name == name) {
            definition = column.definition();
        }
    });
    return definition;
}

inline QString fieldText(const QString& value)
{
    return value;
}

inline QString fieldText(qint64 value)
{
    return QString::number(value);
}

inline QString fieldText(double value)
{
    return QString::number(value);
}

inline QString fieldText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

inline QString fieldText(const QDateTime& value)
{
    return value.toString(Qt::ISODate);
}

template <StoredEnumeration E> QString fieldText(E value)
{
    return enumName(value);
}

template <typename T> QString fieldText(const std::optional<T>& value)
{
    return value ? fieldText(*value) : QStringLiteral("null");
}

// "Note(id: n1, remoteUid: null, …)"
template <typename Table> QString recordText(const typename Table::Record& record)
{
    QStringList fields;
    forEachColumn<Table>([&](const auto& column) {
        fields.append(sqlText(column.field) + QStringLiteral(": ") +
                      fieldText(record.*(column.member)));
    });
    return sqlText(Table::recordName) + QLatin1Char('(') + fields.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

} // namespace ketravo::detail
