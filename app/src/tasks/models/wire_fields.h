#pragma once
// Reading members of the server's task records and writing request dates:
//   textOf     the member's text form (a number gives its decimal text), a fallback when absent
//   integerOf  a number truncated to an integer; any other type fails the record
//   parseDate  an ISO-8601 date-time; a bare calendar date gives local midnight of that day
//   wireDate   the calendar date of a date-time in local time, as "YYYY-MM-DD"
// A JSON null counts as absent throughout.

#include "api/json_member.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace ketravo::wire {

QString textOf(const Json& value);
QString textOf(const Json& record, const char* name, const QString& fallback = {});
std::optional<QString> optionalText(const Json& record, const char* name);
qint64 integerOf(const Json& record, const char* name, qint64 fallback);
// Fail the record unless the member is absent or of the named type.
void requireNumber(const Json& record, const char* name);
void requireText(const Json& record, const char* name);
// The member as an array, or nothing when absent; any other type fails the record.
const Json* arrayOf(const Json& record, const char* name);

std::optional<QDateTime> parseDate(const Json& value);
std::optional<QDateTime> parseDate(const Json& record, const char* name);
QString wireDate(const QDateTime& dateTime);

} // namespace ketravo::wire
