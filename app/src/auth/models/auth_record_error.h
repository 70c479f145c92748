#pragma once
// The account records' name for the record parse error (api/record_parse_error.h).

#include "api/record_parse_error.h"

namespace ketravo {

using AuthRecordError = RecordParseError;

} // namespace ketravo
