/*
 * Defines the logging categories declared in the header, so that each component's messages can be
 * filtered at run time by its "ketravo." name.
 */
#include "auth/auth_log.h"

namespace ketravo {

Q_LOGGING_CATEGORY(secureTokenStoreLog, "ketravo.securetokenstore")
Q_LOGGING_CATEGORY(deviceIdentityLog, "ketravo.deviceidentity")
Q_LOGGING_CATEGORY(biometricPrefLog, "ketravo.biometricpref")
Q_LOGGING_CATEGORY(authRepositoryLog, "ketravo.authrepository")
Q_LOGGING_CATEGORY(oauthLog, "ketravo.oauth")
Q_LOGGING_CATEGORY(authControllerLog, "ketravo.authcontroller")

} // namespace ketravo
