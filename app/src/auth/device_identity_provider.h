#pragma once
// Names this installation to the server: a stable opaque device id, the
// machine's name, the platform and the app version.

#include "auth/models/device_identity.h"

#include <QCoro/QCoroTask>

namespace ketravo {

class DeviceIdentityProvider
{
public:
    virtual ~DeviceIdentityProvider() = default;

    // The identity, built on first use and the same for the rest of the process.
    virtual QCoro::Task<DeviceIdentity> current() = 0;
};

} // namespace ketravo
