/*
 * Composes the message of each database error while it is constructed, and tells a busy database
 * from other SQLite failures.
 */
#include "data/database_error.h"

#include <sqlite3.h>

namespace ketravo {

namespace {

QString describeSqliteFailure(int code, const QString& message, const QString& sql)
{
    // The last two texts go in through one arg() call, so a percent sign followed by a digit in
    // either is not taken for a placeholder.
    QString text = QStringLiteral("SQLite error %1 (%2): %3")
                       .arg(code)
                       .arg(QString::fromUtf8(sqlite3_errstr(code)), message);
    if (!sql.isEmpty()) {
        text += QStringLiteral(" [in: %1]").arg(sql);
    }
    return text;
}

} // namespace

DatabaseError::DatabaseError(const QString& message)
    : std::runtime_error(message.toStdString())
{}

SqliteError::SqliteError(int code, const QString& message, const QString& sql)
    : DatabaseError(describeSqliteFailure(code, message, sql))
    , _code(code)
{}

bool SqliteError::isBusy() const
{
    // Extended codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT, 517, masks to
    // 5, SQLITE_BUSY.
    return primaryCode() == SQLITE_BUSY;
}

StoredValueError::StoredValueError(QStringView table, QStringView column, const QString& problem)
    : DatabaseError(QStringLiteral("table %1, column %2: %3").arg(table, column, problem))
{}

} // namespace ketravo
