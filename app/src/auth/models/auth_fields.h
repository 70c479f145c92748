#pragma once
// Reading members of the server's account records, strictly: a member of the
// wrong JSON type throws AuthRecordError naming it, and a JSON null counts as
// absent throughout.
//   requiredText  a text that must be there
//   text          a text, the empty text when absent
//   optionalText  a text or nothing
//   scalarText    the text form of any scalar (42 gives "42") from the first
//                 present of several names; identifiers arrive as either
//   flag          a bool, a fallback when absent
//   arrayOf       an array or nothing
//   objectOf      the member only when it is an object (anything else: nothing)
//   isoDateTime   an ISO 8601 date-time text in the zone it gives; anything
//                 else or an unparseable text gives nothing

#include "api/json_member.h"

#include <QDateTime>
#include <QString>
#include <initializer_list>
#include <optional>

namespace ketravo::authfields {

QString requiredText(const Json& record, const char* name);
QString text(const Json& record, const char* name);
std::optional<QString> optionalText(const Json& record, const char* name);
QString scalarText(const Json& record, std::initializer_list<const char*> names);
bool flag(const Json& record, const char* name, bool fallback = false);
const Json* arrayOf(const Json& record, const char* name);
const Json* objectOf(const Json& record, const char* name);
std::optional<QDateTime> isoDateTime(const Json* value);
// now plus the member's number of seconds, truncated; nothing when it is not a number.
std::optional<QDateTime> secondsFrom(const QDateTime& now, const Json& record, const char* name);

} // namespace ketravo::authfields
