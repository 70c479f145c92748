/*
 * Reads stored SQLite values back into record fields and turns date-times into whole seconds for
 * storing. The decode methods look at the type a value was stored with before they read it, since
 * a SQLite column can hold values of a type other than its declared one. A misfit ends in
 * throwUnexpected, whose message pairs what was expected with a description of what the row holds.
 */
#include "data/column_codec.h"

namespace ketravo {

namespace detail {

QString describeStoredValue(const sqlite::Statement& row, int column)
{
    switch (row.columnType(column)) {
    case sqlite::StoredType::integer:
        return QStringLiteral("the integer %1").arg(row.integer(column));
    case sqlite::StoredType::real:
        return QStringLiteral("the real %1").arg(row.real(column));
    case sqlite::StoredType::text:
        return QStringLiteral("the text \"%1\"").arg(row.text(column));
    case sqlite::StoredType::blob:
        return QStringLiteral("a blob");
    case sqlite::StoredType::null:
        // NULL carries no value to show, so it leaves the switch for the plain text below.
        break;
    }
    return QStringLiteral("NULL");
}

void throwUnexpected(const sqlite::Statement& row, int column, const char* expected)
{
    throw ValueFormatError{QStringLiteral("expected %1, found %2")
                               .arg(QLatin1String(expected), describeStoredValue(row, column))};
}

// Division truncates towards zero, so a negative remainder takes one second more: -1500 ms gives
// -1 with remainder -500 and becomes -2, while 1500 ms becomes 1 and -2000 ms stays -2.
qint64 floorSeconds(const QDateTime& value)
{
    if (!value.isValid()) {
        throw ValueFormatError{QStringLiteral("an invalid date-time cannot be stored")};
    }
    const qint64 milliseconds = value.toMSecsSinceEpoch();
    const qint64 seconds = milliseconds / 1000;
    return milliseconds % 1000 < 0 ? seconds - 1 : seconds;
}

} // namespace detail

QString ColumnCodec<QString>::decode(const sqlite::Statement& row, int column)
{
    // Only NULL is refused here; a value of another stored type goes on to text() and raises no
    // error.
    if (row.columnType(column) == sqlite::StoredType::null) {
        detail::throwUnexpected(row, column, "text");
    }
    return row.text(column);
}

qint64 ColumnCodec<qint64>::decode(const sqlite::Statement& row, int column)
{
    detail::requireType(row, column, sqlite::StoredType::integer, "an integer");
    return row.integer(column);
}

double ColumnCodec<double>::decode(const sqlite::Statement& row, int column)
{
    // Integers are accepted beside reals, because a whole number may be stored as either.
    const sqlite::StoredType type = row.columnType(column);
    if (type != sqlite::StoredType::real && type != sqlite::StoredType::integer) {
        detail::throwUnexpected(row, column, "a number");
    }
    return row.real(column);
}

bool ColumnCodec<bool>::decode(const sqlite::Statement& row, int column)
{
    detail::requireType(row, column, sqlite::StoredType::integer, "0 or 1");
    const qint64 value = row.integer(column);
    // The type check lets through integers such as 2, which fail here with "expected 0 or 1, found
    // the integer 2".
    if (value != 0 && value != 1) {
        detail::throwUnexpected(row, column, "0 or 1");
    }
    return value == 1;
}

QDateTime ColumnCodec<QDateTime>::decode(const sqlite::Statement& row, int column)
{
    detail::requireType(row, column, sqlite::StoredType::integer, "whole Unix seconds");
    // UTC costs no time-zone lookup per value; a whole table of rows reads thousands.
    return QDateTime::fromSecsSinceEpoch(row.integer(column), Qt::UTC);
}

} // namespace ketravo
