/*
 * Defines the logging category under which ApiException reports non-envelope responses.
 */
#include "api/api_log.h"

namespace ketravo {

Q_LOGGING_CATEGORY(apiExceptionLog, "ketravo.apiexception")

} // namespace ketravo
