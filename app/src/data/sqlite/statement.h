#pragma once
// One use of a prepared statement: bind the parameters, step through the rows, read the
// columns of the current row. Resets itself when the use ends, so that no read stays open.

#include "data/sqlite/sql_value.h"

#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ketravo::sqlite {

// SQLite's storage classes.
enum class StoredType
{
    integer,
    real,
    text,
    blob,
    null,
};

class Statement
{
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    // Binds the values to the parameters 1..n, in order.
    void bindAll(const std::vector<SqlValue>& values);
    void bind(int index, const SqlValue& value);

    // Moves to the next row; false when there is none. Throws SqliteError on failure.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    int columnCount() const;
    // Columns of the current row, counted from 0.
    StoredType columnType(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    std::string_view utf8(int column) const;
    QString text(int column) const;

private:
    friend class Connection;
    Statement(sqlite3* connection, sqlite3_stmt* statement, bool cached);

    [[noreturn]] void _fail() const;

    sqlite3* _connection;
    sqlite3_stmt* _statement;
    bool _cached;
};

} // namespace ketravo::sqlite
