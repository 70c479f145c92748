/*
 * Defines the Qt logging category that filter rules address as ketravo.appdatabase.
 */
#include "data/data_log.h"

namespace ketravo {

Q_LOGGING_CATEGORY(appDatabaseLog, "ketravo.appdatabase")

} // namespace ketravo
