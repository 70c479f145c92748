#pragma once
// How each field type of a record is stored: its SQL type, how a value is bound and how
// a stored value is read back. Date-times are whole Unix seconds, rounded towards
// negative infinity on write and read back as UTC date-times (present them with
// toLocalTime()); enumerations are stored by name; booleans as 0 or 1. A stored value
// that does not fit its field is an error, never a silent default.

#include "data/enums.h"
#include "data/sqlite/statement.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <string_view>

namespace ketravo {

// Thrown by a codec when a value does not fit; callers add the table and column.
struct ValueFormatError
{
    QString problem;
};

namespace detail {

QString describeStoredValue(const sqlite::Statement& row, int column);
[[noreturn]] void throwUnexpected(const sqlite::Statement& row, int column, const char* expected);

inline void requireType(const sqlite::Statement& row, int column, sqlite::StoredType type,
                        const char* expected)
{
    if (row.columnType(column) != type) {
        throwUnexpected(row, column, expected);
    }
}

qint64 floorSeconds(const QDateTime& value);

} // namespace detail

template <typename T> struct ColumnCodec;

template <> struct ColumnCodec<QString>
{
    static constexpr std::string_view sqlType = "TEXT";
    static constexpr bool isBoolean = false;

    static sqlite::SqlValue encode(const QString& value) { return value; }
    static QString decode(const sqlite::Statement& row, int column);
};

template <> struct ColumnCodec<qint64>
{
    static constexpr std::string_view sqlType = "INTEGER";
    static constexpr bool isBoolean = false;

    static sqlite::SqlValue encode(qint64 value) { return value; }
    static qint64 decode(const sqlite::Statement& row, int column);
};

template <> struct ColumnCodec<double>
{
    static constexpr std::string_view sqlType = "REAL";
    static constexpr bool isBoolean = false;

    static sqlite::SqlValue encode(double value) { return value; }
    static double decode(const sqlite::Statement& row, int column);
};

template <> struct ColumnCodec<bool>
{
    static constexpr std::string_view sqlType = "INTEGER";
    static constexpr bool isBoolean = true;

    static sqlite::SqlValue encode(bool value) { return qint64(value ? 1 : 0); }
    static bool decode(const sqlite::Statement& row, int column);
};

template <> struct ColumnCodec<QDateTime>
{
    static constexpr std::string_view sqlType = "INTEGER";
    static constexpr bool isBoolean = false;

    static sqlite::SqlValue encode(const QDateTime& value) { return detail::floorSeconds(value); }
    static QDateTime decode(const sqlite::Statement& row, int column);
};

template <StoredEnumeration E> struct ColumnCodec<E>
{
    static constexpr std::string_view sqlType = "TEXT";
    static constexpr bool isBoolean = false;

    static sqlite::SqlValue encode(E value) { return enumName(value); }

    static E decode(const sqlite::Statement& row, int column)
    {
        detail::requireType(row, column, sqlite::StoredType::text, "a name");
        const std::string_view name = row.utf8(column);
        if (const auto value = enumFromName<E>(name)) {
            return *value;
        }
        const std::string_view typeName = StoredEnum<E>::typeName;
        throw ValueFormatError{
            QStringLiteral("\"%1\" is not a %2 name")
                .arg(QString::fromUtf8(name.data(), qsizetype(name.size())),
                     QLatin1String(typeName.data(), qsizetype(typeName.size())))};
    }
};

template <typename T> struct ColumnCodec<std::optional<T>>
{
    static constexpr std::string_view sqlType = ColumnCodec<T>::sqlType;
    static constexpr bool isBoolean = ColumnCodec<T>::isBoolean;

    static sqlite::SqlValue encode(const std::optional<T>& value)
    {
        return value ? ColumnCodec<T>::encode(*value) : sqlite::SqlValue();
    }

    static std::optional<T> decode(const sqlite::Statement& row, int column)
    {
        if (row.columnType(column) == sqlite::StoredType::null) {
            return std::nullopt;
        }
        return ColumnCodec<T>::decode(row, column);
    }
};

template <typename T> inline constexpr bool isNullable = false;

template <typename T> inline constexpr bool isNullable<std::optional<T>> = true;

} // namespace ketravo
