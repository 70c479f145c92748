/*
 * Defines the logging categories the Linux platform code writes its messages to.
 */
#include "platform/linux/platform_log.h"

namespace ketravo {

Q_LOGGING_CATEGORY(biometricLog, "ketravo.biometric")
Q_LOGGING_CATEGORY(webAuthLog, "ketravo.webauth")
Q_LOGGING_CATEGORY(recorderLog, "ketravo.recorder")

} // namespace ketravo
