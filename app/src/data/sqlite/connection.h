#pragma once
// An open SQLite connection, used from one thread only. Prepared statements are kept
// and reused by their SQL text.

#include "data/sqlite/statement.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

namespace ketravo::sqlite {

class Connection
{
public:
    // Opens (creating when missing) the file at `path`. Throws SqliteError.
    static std::unique_ptr<Connection> open(const QString& path);
    ~Connection();

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // How long a statement waits for another connection's lock before it fails busy.
    void setBusyTimeout(std::chrono::milliseconds timeout);

    // Runs one or more statements, ignoring any rows they return.
    void execute(const QString& sql);
    Statement prepare(const QString& sql);

    // Called for every row an INSERT, UPDATE or DELETE of this connection changes, as it
    // changes (so also for writes that are later rolled back), with the table's name.
    // Not called for a table emptied at once by a DELETE without WHERE.
    using RowChangeHandler = std::function<void(std::string_view table, qint64 rowid)>;
    void setRowChangeHandler(RowChangeHandler handler);

    // Changes whenever another connection has committed to the file since the last call.
    qint64 dataVersion();

    qint64 lastInsertRowId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    qint64 changes() const;
    bool inTransaction() const;

private:
    explicit Connection(sqlite3* handle);

    [[noreturn]] void _fail(const QString& sql) const;

    sqlite3* _handle;
    RowChangeHandler _rowChanged;
    QHash<QString, sqlite3_stmt*> _statements;
};

} // namespace ketravo::sqlite
