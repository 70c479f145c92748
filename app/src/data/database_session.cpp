/*
 * Builds and runs the SQL behind the typed methods of the session. Inserts, updates and deletes
 * all end in _write, which counts the changed rows and adds the table to the set that
 * writtenTables() returns. Values travel as bound arguments in the order of their placeholders;
 * only names and clause text become part of the SQL.
 */
#include "data/database_session.h"

#include <QStringList>

namespace ketravo {

DatabaseSession::DatabaseSession(sqlite::Connection& connection)
    : _connection(connection)
{}

// The ids 3 and 7 become [3,7], bound as one parameter, so the length of the list does not run
// into SQLite's limit on parameters. An empty list gives [], which matches no row.
sqlite::SqlValue DatabaseSession::_jsonArray(const std::vector<qint64>& values)
{
    QString json = QStringLiteral("[");
    for (const qint64 value : values) {
        // A length above 1 means that a value already follows the bracket.
        if (json.size() > 1) {
            json += u',';
        }
        json += QString::number(value);
    }
    return json + u']';
}

sqlite::Statement DatabaseSession::_prepare(const QString& sql,
                                            const std::vector<sqlite::SqlValue>& arguments)
{
    sqlite::Statement statement = _connection.prepare(sql);
    statement.bindAll(arguments);
    return statement;
}

qint64 DatabaseSession::_write(TableId table, const QString& sql,
                               const std::vector<sqlite::SqlValue>& arguments)
{
    _prepare(sql, arguments).run();
    // Read right after the statement, before another one can replace the count. A write that
    // matched no row leaves the table unmarked.
    const qint64 changed = _connection.changes();
    if (changed > 0) {
        _written |= table;
    }
    return changed;
}

void DatabaseSession::_insert(TableId table, std::string_view tableName,
                              const std::vector<detail::ColumnValue>& values,
                              std::string_view conflictKey)
{
    // SQL has no empty column list, so a row made of defaults alone needs this form; the conflict
    // key plays no part in it.
    if (values.empty()) {
        _write(table, QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(tableName)), {});
        return;
    }
    QStringList columns;
    QStringList placeholders;
    QStringList assignments;
    std::vector<sqlite::SqlValue> arguments;
    for (const auto& [column, value] : values) {
        columns.append(quoted(column));
        placeholders.append(QStringLiteral("?"));
        // The key already matches in a conflicting row, so it is left out of the update. For a
        // plain insert the assignments are collected but not used.
        if (column != conflictKey) {
            assignments.append(QStringLiteral("%1 = excluded.%1").arg(quoted(column)));
        }
        arguments.push_back(value);
    }
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoted(tableName), columns.join(QStringLiteral(", ")),
                           placeholders.join(QStringLiteral(", ")));
    if (!conflictKey.empty()) {
        sql += QStringLiteral(" ON CONFLICT (%1) DO ").arg(quoted(conflictKey));
        // With the key as the sole value there is nothing to set, and an existing row stays as it
        // is.
        sql += assignments.isEmpty()
                   ? QStringLiteral("NOTHING")
                   : QStringLiteral("UPDATE SET ") + assignments.join(QStringLiteral(", "));
    }
    _write(table, sql, arguments);
}

qint64 DatabaseSession::_update(TableId table, std::string_view tableName,
                                const std::vector<detail::ColumnValue>& values,
                                const QString& where,
                                const std::vector<sqlite::SqlValue>& whereArguments)
{
    // An empty SET list is not valid SQL; no changes count as 0 rows, even if the condition would
    // match some.
    if (values.empty()) {
        return 0;
    }
    QStringList assignments;
    std::vector<sqlite::SqlValue> arguments;
    for (const auto& [column, value] : values) {
        assignments.append(QStringLiteral("%1 = ?").arg(quoted(column)));
        arguments.push_back(value);
    }
    // The placeholders of SET precede those of WHERE in the text, so the condition's arguments
    // must come last.
    arguments.insert(arguments.end(), whereArguments.begin(), whereArguments.end());
    return _write(table,
                  QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                      .arg(quoted(tableName), assignments.join(QStringLiteral(", ")), where),
                  arguments);
}

} // namespace ketravo
