/*
 * Defines the logging categories whose names are used to filter runtime messages.
 */
#include "runtime_log.h"

namespace ketravo::runtime {

Q_LOGGING_CATEGORY(messengerLog, "ketravo.messenger")
Q_LOGGING_CATEGORY(methodChannelLog, "ketravo.methodchannel")
Q_LOGGING_CATEGORY(eventChannelLog, "ketravo.eventchannel")

} // namespace ketravo::runtime
