#pragma once
// What this installation tells the server about itself when signing in.

#include <QString>
#include <optional>

namespace ketravo {

struct DeviceIdentity
{
    QString deviceId;
    std::optional<QString> deviceName;
    QString platform;
    QString appVersion;

    QString toString() const
    {
        return QStringLiteral("DeviceIdentity(%1, %2, %3)")
            .arg(deviceId, deviceName.value_or(QStringLiteral("?")), platform);
    }
};

} // namespace ketravo
