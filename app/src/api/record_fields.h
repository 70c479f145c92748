#pragma once
// Reading the members of a server record, for every subsystem's records (accounts, notes,
// tasks). A JSON null counts as absent throughout. The strict readers fail the record
// with RecordParseError naming the member ("`name` must be a string, not number") when it
// is of another JSON type; the others never fail.
//
// Strict:
//   requiredText    a text that must be there
//   optionalText    a text or nothing
//   text            a text, the empty text when absent
//   flag            a bool, a fallback when absent
//   optionalNumber  a number or nothing
//   integerOf       a number truncated to an integer, a fallback when absent
//   arrayOf         an array or nothing
//   requireNumber, requireText   only the check: absent or of that type
//   scalarText      the text form of a scalar (42 gives "42") from the first present of
//                   several names; identifiers arrive as either
//   secondsFrom     now plus the member's number of seconds, truncated; nothing when it
//                   is not a number
// Lenient:
//   textForm        a value's text form: a string as it is, anything else its JSON text
//   convertedText   the member's text form, or nothing
//   textOf          the member's text form, a fallback when absent
//   textList        every element of an array in its text form; anything else gives none
//   objectOf        the member only when it is an object
//   isoDateTime     an ISO 8601 date-time text in the zone it gives
//   localDateTime   an ISO 8601 date-time in local time; a bare calendar date gives local
//                   midnight of that day
//   (both date readers give nothing for anything else or an unparseable text)

#include "api/json_member.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>

namespace ketravo::fields {

QString requiredText(const Json& record, const char* name);
std::optional<QString> optionalText(const Json& record, const char* name);
QString text(const Json& record, const char* name);
bool flag(const Json& record, const char* name, bool fallback = false);
std::optional<double> optionalNumber(const Json& record, const char* name);
qint64 integerOf(const Json& record, const char* name, qint64 fallback);
const Json* arrayOf(const Json& record, const char* name);
void requireNumber(const Json& record, const char* name);
void requireText(const Json& record, const char* name);
QString scalarText(const Json& record, std::initializer_list<const char*> names);
std::optional<QDateTime> secondsFrom(const QDateTime& now, const Json& record, const char* name);

QString textForm(const Json& value);
std::optional<QString> convertedText(const Json& record, const char* name);
QString textOf(const Json& record, const char* name, const QString& fallback = {});
QStringList textList(const Json& record, const char* name);
const Json* objectOf(const Json& record, const char* name);
std::optional<QDateTime> isoDateTime(const Json* value);
std::optional<QDateTime> isoDateTime(const Json& record, const char* name);
std::optional<QDateTime> localDateTime(const Json& record, const char* name);

} // namespace ketravo::fields
