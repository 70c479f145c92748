/*
 * Defines the logging categories, each under a "ketravo." name by which Qt's filter rules can
 * select it.
 */
#include "host_logging.h"

namespace ketravo::host {

Q_LOGGING_CATEGORY(watcherLog, "ketravo.watcher")
Q_LOGGING_CATEGORY(notificationsLog, "ketravo.notifications")
Q_LOGGING_CATEGORY(hostLog, "ketravo.host")
Q_LOGGING_CATEGORY(updaterLog, "ketravo.updater")
Q_LOGGING_CATEGORY(meetingRecorderLog, "ketravo.meetingrecorder")

} // namespace ketravo::host
