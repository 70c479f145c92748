/*
 * Opens a database file, runs SQL on it and reports failed calls as SqliteError. prepare() lends
 * out Statement objects while _statements owns the handles it keeps, so a Statement must be gone
 * before its Connection is destroyed. The row change hook holds a pointer to the Connection, which
 * therefore has to stay at one address.
 */
#include "data/sqlite/connection.h"

#include "data/database_error.h"

#include <sqlite3.h>

namespace ketravo::sqlite {

namespace {

// Statements with a varying shape (IN lists of any length) would grow the cache
// without bound; past this size new statements are used once and finalised.
constexpr qsizetype maxCachedStatements = 128;

} // namespace

std::unique_ptr<Connection> Connection::open(const QString& path)
{
    sqlite3* handle = nullptr;
    // One thread per connection, so SQLite's own per-connection mutex is not needed.
    const int code =
        sqlite3_open_v2(path.toUtf8().constData(), &handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        // A failed open usually still yields a handle, which has the fuller message; it is null
        // when SQLite could not allocate one.
        const QString message = handle ? QString::fromUtf8(sqlite3_errmsg(handle))
                                       : QString::fromUtf8(sqlite3_errstr(code));
        const int extended = handle ? sqlite3_extended_errcode(handle) : code;
        // Even a failed open's handle must be closed, and only after its message and code have
        // been read.
        sqlite3_close_v2(handle);
        throw SqliteError(extended, QStringLiteral("cannot open %1: %2").arg(path, message));
    }
    sqlite3_extended_result_codes(handle, 1);
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<Connection>(new Connection(handle));
}

Connection::Connection(sqlite3* handle)
    : _handle(handle)
{}

Connection::~Connection()
{
    // Finalised before the close, since sqlite3_close_v2 keeps a connection alive while it has
    // unfinalised statements.
    for (sqlite3_stmt* statement : std::as_const(_statements)) {
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(_handle);
}

void Connection::setBusyTimeout(std::chrono::milliseconds timeout)
{
    sqlite3_busy_timeout(_handle, int(timeout.count()));
}

void Connection::execute(const QString& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(_handle, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        // This copy of the message can go: _fail reads it from the connection.
        sqlite3_free(error);
        _fail(sql);
    }
}

Statement Connection::prepare(const QString& sql)
{
    sqlite3_stmt* cached = _statements.value(sql);
    // Busy means stepped but not yet finished or reset. Running the same SQL inside its own loop
    // thus gets a second statement, and the outer loop keeps its place.
    if (cached && !sqlite3_stmt_busy(cached)) {
        return Statement(_handle, cached, true);
    }
    // False when the text is already cached but busy, or the cache is full: with 128 statements
    // held, a new text is prepared for one use and finalised by its Statement.
    const bool keep = !cached && _statements.size() < maxCachedStatements;
    sqlite3_stmt* statement = nullptr;
    const int code =
        sqlite3_prepare16_v3(_handle, sql.utf16(), int(sql.size() * 2),
                             keep ? SQLITE_PREPARE_PERSISTENT : 0, &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        _fail(sql);
    }
    if (keep) {
        _statements.insert(sql, statement);
    }
    return Statement(_handle, statement, keep);
}

void Connection::setRowChangeHandler(RowChangeHandler handler)
{
    _rowChanged = std::move(handler);
    // The unary plus turns the lambda into a plain function pointer, so it captures nothing and
    // gets the Connection as its context. An empty handler removes the hook.
    sqlite3_update_hook(
        _handle,
        _rowChanged ? +[](void* context, int, const char* database, const char* table,
                          sqlite3_int64 rowid) {
            // Changes in temporary or attached databases are not reported.
            if (std::string_view(database) == "main") {
                static_cast<Connection*>(context)->_rowChanged(table, rowid);
            }
        }
                    : nullptr,
        this);
}

qint64 Connection::dataVersion()
{
    Statement statement = prepare(QStringLiteral("PRAGMA data_version"));
    statement.step();
    return statement.integer(0);
}

qint64 Connection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(_handle);
}

qint64 Connection::changes() const
{
    return sqlite3_changes64(_handle);
}

bool Connection::inTransaction() const
{
    return !sqlite3_get_autocommit(_handle);
}

// Call it straight after the failure, as a later call on the connection can replace the error.
void Connection::_fail(const QString& sql) const
{
    throw SqliteError(sqlite3_extended_errcode(_handle), QString::fromUtf8(sqlite3_errmsg(_handle)),
                      sql);
}

} // namespace ketravo::sqlite
