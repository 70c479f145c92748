#pragma once
// The logging categories of this library's components, one per "[Component] " prefix
// (see core/component_log.h).

#include <QLoggingCategory>

namespace ketravo {

Q_DECLARE_LOGGING_CATEGORY(secureTokenStoreLog)
Q_DECLARE_LOGGING_CATEGORY(deviceIdentityLog)
Q_DECLARE_LOGGING_CATEGORY(biometricPrefLog)
Q_DECLARE_LOGGING_CATEGORY(authRepositoryLog)
Q_DECLARE_LOGGING_CATEGORY(oauthLog)
Q_DECLARE_LOGGING_CATEGORY(authControllerLog)

} // namespace ketravo
