#include "host_logging.h"

namespace ketravo::host {

Q_LOGGING_CATEGORY(watcherLog, "ketravo.watcher")
Q_LOGGING_CATEGORY(notificationsLog, "ketravo.notifications")

} // namespace ketravo::host
