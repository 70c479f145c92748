/*
 * Carries one use of an SQLite statement from binding through stepping to clean-up. Values are
 * bound before the first step(), and the column readers apply only while step() has last returned
 * true. _cached decides how the use ends: a cached handle is reset for its Connection to lend
 * again, any other is finalised here.
 */
#include "data/sqlite/statement.h"

#include "data/database_error.h"

#include <sqlite3.h>
#include <utility>

namespace ketravo::sqlite {

Statement::Statement(sqlite3* connection, sqlite3_stmt* statement, bool cached)
    : _connection(connection)
    , _statement(statement)
    , _cached(cached)
{}

Statement::Statement(Statement&& other) noexcept
    : _connection(other._connection)
    , _statement(std::exchange(other._statement, nullptr))
    , _cached(other._cached)
{}

Statement::~Statement()
{
    if (!_statement) {
        return;
    }
    if (_cached) {
        sqlite3_reset(_statement);
        // A reset keeps the bound values; without this the next use would inherit any parameter it
        // does not bind itself.
        sqlite3_clear_bindings(_statement);
    } else {
        sqlite3_finalize(_statement);
    }
}

void Statement::bindAll(const std::vector<SqlValue>& values)
{
    // SQLite counts parameters from 1 but result columns from 0.
    int index = 1;
    for (const SqlValue& value : values) {
        bind(index++, value);
    }
}

void Statement::bind(int index, const SqlValue& value)
{
    int code = SQLITE_OK;
    if (const auto* integer = std::get_if<qint64>(&value)) {
        code = sqlite3_bind_int64(_statement, index, *integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
        code = sqlite3_bind_double(_statement, index, *real);
    } else if (const auto* text = std::get_if<QString>(&value)) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the value may be destroyed before the
        // step. The length is in bytes: "abc" gives 6.
        code = sqlite3_bind_text16(_statement, index, text->utf16(), int(text->size() * 2),
                                   SQLITE_TRANSIENT);
    } else {
        code = sqlite3_bind_null(_statement, index);
    }
    if (code != SQLITE_OK) {
        _fail();
    }
}

bool Statement::step()
{
    const int code = sqlite3_step(_statement);
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    // Everything but a row or the end throws, including a busy database or a broken constraint.
    _fail();
}

void Statement::run()
{
    // Steps to the end, since one step would stop at the first row if there were any.
    while (step()) {
    }
}

int Statement::columnCount() const
{
    return sqlite3_column_count(_statement);
}

StoredType Statement::columnType(int column) const
{
    switch (sqlite3_column_type(_statement, column)) {
    case SQLITE_INTEGER:
        return StoredType::integer;
    case SQLITE_FLOAT:
        return StoredType::real;
    case SQLITE_TEXT:
        return StoredType::text;
    case SQLITE_BLOB:
        return StoredType::blob;
    default:
        return StoredType::null;
    }
}

qint64 Statement::integer(int column) const
{
    return sqlite3_column_int64(_statement, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(_statement, column);
}

std::string_view Statement::utf8(int column) const
{
    // The text is fetched before its size, because the fetch may convert the value and the size
    // must be that of the result.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(_statement, column));
    const int size = sqlite3_column_bytes(_statement, column);
    // NULL gives an empty view, so only columnType tells it from empty text. The view lasts until
    // the next step or reset.
    return data ? std::string_view(data, std::size_t(size)) : std::string_view();
}

QString Statement::text(int column) const
{
    const std::string_view bytes = utf8(column);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

void Statement::_fail() const
{
    throw SqliteError(sqlite3_extended_errcode(_connection),
                      QString::fromUtf8(sqlite3_errmsg(_connection)),
                      QString::fromUtf8(sqlite3_sql(_statement)));
}

} // namespace ketravo::sqlite
