#pragma once
// The runtime's logging categories, one per "[Component] " prefix of its lines.

#include <QLoggingCategory>

namespace ketravo::runtime {

Q_DECLARE_LOGGING_CATEGORY(messengerLog)
Q_DECLARE_LOGGING_CATEGORY(methodChannelLog)
Q_DECLARE_LOGGING_CATEGORY(eventChannelLog)

} // namespace ketravo::runtime
