#pragma once
// The host's diagnostic categories for the meeting prompt: the watcher's lines
// and the notification bridge's (journald keeps them when run under systemd).

#include <QLoggingCategory>

namespace ketravo::host {

Q_DECLARE_LOGGING_CATEGORY(watcherLog)
Q_DECLARE_LOGGING_CATEGORY(notificationsLog)

} // namespace ketravo::host
