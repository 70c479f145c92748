#pragma once
// Strict readers for the members of the server's note and notebook objects.
// A member that is absent or null gives the caller's default; a member of the
// wrong JSON type throws MalformedNoteJson, so a server answer that changed
// shape fails its request instead of turning into silent defaults.

#include "api/record_parse_error.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

namespace ketravo {

// The notes' name for the record parse error (api/record_parse_error.h).
using MalformedNoteJson = RecordParseError;

namespace noteJson {

using Json = nlohmann::ordered_json;

// The value's text form: a string as it is, anything else as its JSON text (2 → "2").
QString textForm(const Json& value);

std::optional<QString> optionalText(const Json& object, const char* key);
// Any JSON value converted to text; absent or null gives none.
std::optional<QString> convertedText(const Json& object, const char* key);
bool boolOr(const Json& object, const char* key, bool fallback);
std::optional<double> optionalNumber(const Json& object, const char* key);
// An ISO-8601 date-time; anything that is not a parsable string gives none.
std::optional<QDateTime> parseDate(const Json& object, const char* key);
// Every element of an array in its text form; anything else gives an empty list.
QStringList stringList(const Json& object, const char* key);

} // namespace noteJson

} // namespace ketravo
