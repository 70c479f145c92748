#pragma once
// Database files for the store's tests: a fresh temporary file per test, filled from an
// SQL fixture when asked, and a plain connection to look at or tamper with the file the
// way another program (or an older build) would.

#include "data/sqlite/connection.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace ketravo::test {

class DatabaseFile
{
public:
    DatabaseFile();

    QString path() const { return _directory.filePath(QStringLiteral("ketravo.sqlite")); }
    // Runs tests/app/data/fixtures/<name> into the file.
    void load(const QString& fixtureName) const;

private:
    QTemporaryDir _directory;
};

class PlainConnection
{
public:
    explicit PlainConnection(const QString& path);

    void execute(const QString& sql) { _connection->execute(sql); }
    // Every row of the query, its values joined by '|', NULL as "NULL".
    QStringList rows(const QString& sql);
    QString value(const QString& sql);

private:
    std::unique_ptr<sqlite::Connection> _connection;
};

} // namespace ketravo::test
