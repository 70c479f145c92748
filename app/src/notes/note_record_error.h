#pragma once
// The notes' name for the record parse error (api/record_parse_error.h).

#include "api/record_parse_error.h"

namespace ketravo {

using MalformedNoteJson = RecordParseError;

} // namespace ketravo
