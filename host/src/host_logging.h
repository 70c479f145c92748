#pragma once
// The host's logging categories: the meeting prompt's (the watcher's lines and the
// notification bridge's; journald keeps them when run under systemd), and one per
// component whose lines carry a "[Component] " prefix.

#include <QLoggingCategory>

namespace ketravo::host {

Q_DECLARE_LOGGING_CATEGORY(watcherLog)
Q_DECLARE_LOGGING_CATEGORY(notificationsLog)
Q_DECLARE_LOGGING_CATEGORY(hostLog)
Q_DECLARE_LOGGING_CATEGORY(updaterLog)
Q_DECLARE_LOGGING_CATEGORY(meetingRecorderLog)

} // namespace ketravo::host
