/*
 * Wraps the life of one SQLite statement: the constructor prepares it, bind fills parameters, step
 * or run executes it, and the column readers read the current row. There is no reset, so bind
 * everything before the first step. SQLite failures in preparing, binding and stepping end in
 * _fail, which throws with the SQL text.
 */
#include "statement.h"

#include "database.h"

#include <sqlite3.h>

namespace ketravo::devserver {

Statement::Statement(sqlite3* handle, std::string_view sql)
    : _handle(handle)
    , _sql(sql)
{
    // Length -1 makes SQLite read up to a terminating null, which a string_view need not have; the
    // _sql copy provides one.
    if (sqlite3_prepare_v2(_handle, _sql.c_str(), -1, &_statement, nullptr) != SQLITE_OK) {
        _fail();
    }
}

Statement::~Statement()
{
    sqlite3_finalize(_statement);
}

Statement& Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before step.
    if (sqlite3_bind_text(_statement, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        _fail();
    }
    return *this;
}

Statement& Statement::bind(int index, std::int64_t number)
{
    if (sqlite3_bind_int64(_statement, index, number) != SQLITE_OK) {
        _fail();
    }
    return *this;
}

Statement& Statement::bindNull(int index)
{
    if (sqlite3_bind_null(_statement, index) != SQLITE_OK) {
        _fail();
    }
    return *this;
}

bool Statement::step()
{
    const int result = sqlite3_step(_statement);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    _fail();
}

void Statement::run()
{
    while (step()) {
    }
}

std::string Statement::text(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(_statement, column));
    // The byte count is asked for after the text conversion, so it fits the converted value. NULL
    // becomes an empty string; use optionalText to tell them apart.
    return data ? std::string(data,
                              static_cast<std::size_t>(sqlite3_column_bytes(_statement, column)))
                : std::string();
}

std::optional<std::string> Statement::optionalText(int column) const
{
    if (sqlite3_column_type(_statement, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return text(column);
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(_statement, column);
}

void Statement::_fail() const
{
    throw DatabaseError(std::string(sqlite3_errmsg(_handle)) + " (in " + _sql + ")");
}

} // namespace ketravo::devserver
