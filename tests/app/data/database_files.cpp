/*
 * Creates the temporary database file, fills it from an SQL script and reads it back as text
 * through a connection of its own.
 */
#include "database_files.h"

#include <QFile>

namespace ketravo::test {

DatabaseFile::DatabaseFile()
{
    // Ends the whole run, since no test can go on without the directory.
    if (!_directory.isValid()) {
        qFatal("cannot create a temporary directory");
    }
}

void DatabaseFile::load(const QString& fixtureName) const
{
    QFile script(QStringLiteral(KETRAVO_DATA_FIXTURES "/") + fixtureName);
    if (!script.open(QIODevice::ReadOnly)) {
        qFatal("cannot read fixture %s", qPrintable(script.fileName()));
    }
    // The connection is a temporary and closes at the end of this statement, before the test goes
    // on.
    PlainConnection(path()).execute(QString::fromUtf8(script.readAll()));
}

PlainConnection::PlainConnection(const QString& path)
    : _connection(sqlite::Connection::open(path))
{}

QStringList PlainConnection::rows(const QString& sql)
{
    sqlite::Statement statement = _connection->prepare(sql);
    QStringList rows;
    while (statement.step()) {
        QStringList values;
        for (int column = 0; column < statement.columnCount(); ++column) {
            // A stored text "NULL" looks the same as a real NULL in the result.
            values.append(statement.columnType(column) == sqlite::StoredType::null
                              ? QStringLiteral("NULL")
                              : statement.text(column));
        }
        rows.append(values.join(QLatin1Char('|')));
    }
    return rows;
}

QString PlainConnection::value(const QString& sql)
{
    const QStringList found = rows(sql);
    // Gives a null string when there is no row; a first row with several columns comes back joined
    // by '|'.
    return found.isEmpty() ? QString() : found.first();
}

} // namespace ketravo::test
