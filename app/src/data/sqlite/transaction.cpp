/*
 * Runs a transaction on a borrowed Connection, which must outlive it; _open tells the destructor
 * whether commit() succeeded.
 */
#include "data/sqlite/transaction.h"

#include "data/data_log.h"
#include "data/sqlite/connection.h"

#include <QDebug>

namespace ketravo::sqlite {

Transaction::Transaction(Connection& connection)
    : _connection(connection)
{
    _connection.execute(QStringLiteral("BEGIN IMMEDIATE"));
}

Transaction::~Transaction()
{
    // Some failures (a full disk, an interrupt) end the transaction by themselves.
    if (!_open || !_connection.inTransaction()) {
        return;
    }
    // An exception leaving a destructor would end the program, so a failed rollback is only
    // logged.
    try {
        _connection.execute(QStringLiteral("ROLLBACK"));
    } catch (const std::exception& error) {
        qCWarning(appDatabaseLog).noquote() << "[AppDatabase] rollback failed:" << error.what();
    }
}

void Transaction::commit()
{
    _connection.execute(QStringLiteral("COMMIT"));
    // Reached only if COMMIT did not throw; otherwise the destructor still rolls back.
    _open = false;
}

} // namespace ketravo::sqlite
