/*
 * Defines the logging categories whose names let sync messages be filtered by source.
 */
#include "sync/sync_log.h"

namespace ketravo {

Q_LOGGING_CATEGORY(jobRunnerLog, "ketravo.jobrunner")
Q_LOGGING_CATEGORY(realtimeSyncLog, "ketravo.realtimesync")

} // namespace ketravo
