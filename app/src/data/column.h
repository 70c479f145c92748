#pragma once
// A column of a table: its SQL name, the record field and partial-update field it maps
// to, and its definition. Comparing a column with a value gives a Condition, the typed
// form of a WHERE clause:
//
//     NotesTable::syncState == NoteSyncState::pendingPush && NotesTable::deletedAt.isNull()

#include "data/column_codec.h"
#include "data/database_error.h"
#include "data/value.h"

#include <QString>
#include <string_view>
#include <vector>

namespace ketravo {

// The default of date-time columns that start at the time of the insert.
inline constexpr std::string_view defaultNow =
    "DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))";

inline QString sqlText(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

inline QString quoted(std::string_view name)
{
    return QLatin1Char('"') + sqlText(name) + QLatin1Char('"');
}

// A WHERE clause over the table of `Record`, with its parameters in order.
template <typename Record> struct Condition
{
    QString sql;
    std::vector<sqlite::SqlValue> arguments;
};

template <typename Record>
Condition<Record> operator&&(Condition<Record> left, const Condition<Record>& right)
{
    left.arguments.insert(left.arguments.end(), right.arguments.begin(), right.arguments.end());
    return {QStringLiteral("(%1) AND (%2)").arg(left.sql, right.sql), std::move(left.arguments)};
}

template <typename Record>
Condition<Record> operator||(Condition<Record> left, const Condition<Record>& right)
{
    left.arguments.insert(left.arguments.end(), right.arguments.begin(), right.arguments.end());
    return {QStringLiteral("(%1) OR (%2)").arg(left.sql, right.sql), std::move(left.arguments)};
}

template <typename Record> Condition<Record> operator!(Condition<Record> condition)
{
    return {QStringLiteral("NOT (%1)").arg(condition.sql), std::move(condition.arguments)};
}

template <typename T> struct NonNull
{
    using type = T;
};

template <typename T> struct NonNull<std::optional<T>>
{
    using type = T;
};

template <typename Record, typename Companion, typename T> struct Column
{
    using Type = T;
    using ValueType = typename NonNull<T>::type;

    std::string_view name;
    std::string_view field;
    T Record::*member;
    Value<T> Companion::*change;
    // What follows the type and NOT NULL: DEFAULT, PRIMARY KEY.
    std::string_view constraints = {};

    // The full definition used by CREATE TABLE and ADD COLUMN.
    QString definition() const
    {
        QString text = quoted(name) + QLatin1Char(' ') + sqlText(ColumnCodec<T>::sqlType);
        if (!isNullable<T>) {
            text += QStringLiteral(" NOT NULL");
        }
        if (!constraints.empty()) {
            text += QLatin1Char(' ') + sqlText(constraints);
        }
        if (ColumnCodec<T>::isBoolean) {
            text += QStringLiteral(" CHECK (%1 IN (0, 1))").arg(quoted(name));
        }
        return text;
    }

    // Encodes a value for this column; a value that cannot be stored names the column.
    template <typename V> sqlite::SqlValue encode(const V& value) const
    {
        try {
            return ColumnCodec<V>::encode(value);
        } catch (const ValueFormatError& error) {
            throw StoredValueError(sqlText(Record::Table::tableName), sqlText(name), error.problem);
        }
    }

    Condition<Record> isNull() const { return {quoted(name) + QStringLiteral(" IS NULL"), {}}; }
    Condition<Record> isNotNull() const
    {
        return {quoted(name) + QStringLiteral(" IS NOT NULL"), {}};
    }

    Condition<Record> isIn(const std::vector<ValueType>& values) const
    {
        Condition<Record> condition{quoted(name) + QStringLiteral(" IN ("), {}};
        for (const ValueType& value : values) {
            condition.sql +=
                condition.arguments.empty() ? QStringLiteral("?") : QStringLiteral(", ?");
            condition.arguments.push_back(encode(value));
        }
        condition.sql += QLatin1Char(')');
        return condition;
    }

    Condition<Record> compare(const char* op, const ValueType& value) const
    {
        return {quoted(name) + QLatin1Char(' ') + QLatin1String(op) + QStringLiteral(" ?"),
                {encode(value)}};
    }
};

template <typename R, typename C, typename T>
Condition<R> operator==(const Column<R, C, T>& column,
                        const typename Column<R, C, T>::ValueType& value)
{
    return column.compare("=", value);
}

template <typename R, typename C, typename T>
Condition<R> operator!=(const Column<R, C, T>& column,
                        const typename Column<R, C, T>::ValueType& value)
{
    return column.compare("<>", value);
}

template <typename R, typename C, typename T>
Condition<R> operator<(const Column<R, C, T>& column,
                       const typename Column<R, C, T>::ValueType& value)
{
    return column.compare("<", value);
}

template <typename R, typename C, typename T>
Condition<R> operator<=(const Column<R, C, T>& column,
                        const typename Column<R, C, T>::ValueType& value)
{
    return column.compare("<=", value);
}

template <typename R, typename C, typename T>
Condition<R> operator>(const Column<R, C, T>& column,
                       const typename Column<R, C, T>::ValueType& value)
{
    return column.compare(">", value);
}

template <typename R, typename C, typename T>
Condition<R> operator>=(const Column<R, C, T>& column,
                        const typename Column<R, C, T>::ValueType& value)
{
    return column.compare(">=", value);
}

} // namespace ketravo
