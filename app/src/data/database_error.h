#pragma once
// The errors the local store reports. Every failure of a query reaches its caller as a
// DatabaseError: SqliteError when SQLite refused a statement, StoredValueError when a
// stored value cannot be read into its record (unknown enumeration name, wrong type).

#include <QString>
#include <stdexcept>

namespace ketravo {

class DatabaseError : public std::runtime_error
{
public:
    explicit DatabaseError(const QString& message);

    QString message() const { return QString::fromUtf8(what()); }
};

class SqliteError : public DatabaseError
{
public:
    // `code` is SQLite's extended result code; `sql` the statement, when there was one.
    SqliteError(int code, const QString& message, const QString& sql = {});

    int code() const { return _code; }
    int primaryCode() const { return _code & 0xff; }
    bool isBusy() const;

private:
    int _code;
};

class StoredValueError : public DatabaseError
{
public:
    StoredValueError(QStringView table, QStringView column, const QString& problem);
};

} // namespace ketravo
