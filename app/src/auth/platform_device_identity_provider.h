#pragma once
// The DeviceIdentityProvider of this machine. The device id is kept in the
// secure store (the preference option set) under "ketravo.device.id": 16 bytes
// from the operating system's secure random source as 32 lowercase hex digits,
// made once and reused. When the keychain cannot be used, a fresh id serves for
// this process only. The device name is the host name, left out when empty.
// Calls made while the identity is first built share that one build, so every
// caller gets the id that was stored.

#include "api/secure_store.h"
#include "auth/device_identity_provider.h"
#include "core/single_flight.h"

#include <functional>
#include <memory>
#include <optional>

namespace ketravo {

class PlatformDeviceIdentityProvider : public DeviceIdentityProvider
{
public:
    using HostName = std::function<QString()>;

    PlatformDeviceIdentityProvider(std::shared_ptr<SecureStore> store, QString appVersion,
                                   HostName hostName = defaultHostName());

    QCoro::Task<DeviceIdentity> current() override;

    static HostName defaultHostName();

private:
    QCoro::Task<DeviceIdentity> _build();
    QCoro::Task<QString> _resolveDeviceId();
    static QString _generateOpaqueId();

    std::shared_ptr<SecureStore> _store;
    QString _appVersion;
    HostName _hostName;
    std::optional<DeviceIdentity> _cached;
    SingleFlight<DeviceIdentity> _building;
};

} // namespace ketravo
