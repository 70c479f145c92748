/*
 * Builds the identity this installation signs in with and keeps it for the life of the provider. A
 * call to current() answers from the cache or joins the shared build, which first settles the
 * device id through the secure store and then adds host name, platform and app version. Storage
 * trouble does not fail the build: the id is then made up on the spot and cached like a stored
 * one.
 */
#include "auth/platform_device_identity_provider.h"

#include "auth/auth_log.h"

#include <QByteArray>
#include <QDebug>
#include <QRandomGenerator>
#include <QSysInfo>
#include <exception>

namespace ketravo {

namespace {

const QString deviceIdKey = QStringLiteral("ketravo.device.id");
// The operating system the client runs on, as the server's device list shows it.
#if defined(Q_OS_MACOS)
const QString platformName = QStringLiteral("macos");
#else
const QString platformName = QStringLiteral("linux");
#endif
// Must stay a multiple of 4, because _generateOpaqueId fills the buffer in whole 32-bit words.
constexpr qsizetype opaqueIdBytes = 16;

} // namespace

PlatformDeviceIdentityProvider::PlatformDeviceIdentityProvider(std::shared_ptr<SecureStore> store,
                                                               QString appVersion,
                                                               HostName hostName)
    : _store(std::move(store))
    , _appVersion(std::move(appVersion))
    , _hostName(std::move(hostName))
{}

PlatformDeviceIdentityProvider::HostName PlatformDeviceIdentityProvider::defaultHostName()
{
    return [] { return QSysInfo::machineHostName(); };
}

QCoro::Task<DeviceIdentity> PlatformDeviceIdentityProvider::current()
{
    if (_cached) {
        const DeviceIdentity identity = *_cached;
        co_return identity;
    }
    // _build sets _cached before it ends, so calls that come after the shared build take the
    // branch above.
    co_return co_await _building.run([this] { return _build(); });
}

QCoro::Task<DeviceIdentity> PlatformDeviceIdentityProvider::_build()
{
    QString deviceId = co_await _resolveDeviceId();
    const QString hostName = _hostName();
    _cached = DeviceIdentity{
        std::move(deviceId),
        hostName.isEmpty() ? std::nullopt : std::optional<QString>(hostName),
        platformName,
        _appVersion,
    };
    const DeviceIdentity identity = *_cached;
    co_return identity;
}

QCoro::Task<QString> PlatformDeviceIdentityProvider::_resolveDeviceId()
{
    // This copy keeps the store alive while the read or write is suspended.
    const std::shared_ptr<SecureStore> store = _store;
    try {
        // The key is moved into the call, so a fresh copy is made for the read and another for the
        // write.
        QString readKey = deviceIdKey;
        const std::optional<QString> stored = co_await store->read(std::move(readKey));
        // An empty stored id counts as none and is overwritten with a new one.
        if (stored && !stored->isEmpty()) {
            const QString existing = *stored;
            co_return existing;
        }
        QString generated = _generateOpaqueId();
        QString writeKey = deviceIdKey;
        QString value = generated;
        co_await store->write(std::move(writeKey), std::move(value));
        // Reached only once the write has succeeded; when it throws, this id is dropped and the
        // last line makes another.
        co_return generated;
    } catch (const std::exception& error) {
        qCWarning(deviceIdentityLog).noquote()
            << QStringLiteral("[DeviceIdentity] secure storage unavailable (") +
                   QString::fromUtf8(error.what()) +
                   QStringLiteral(") — falling back to a transient device id "
                                  "for this session.");
    }
    // Not written to the store, so a later start tries the store again. Within this process
    // _cached keeps the id steady.
    co_return _generateOpaqueId();
}

QString PlatformDeviceIdentityProvider::_generateOpaqueId()
{
    // QRandomGenerator::system() reads the kernel's secure source (getrandom).
    QByteArray bytes(opaqueIdBytes, Qt::Uninitialized);
    // 16 bytes / 4 bytes per word = 4 words, which fill the uninitialized buffer completely; toHex
    // then writes two digits a byte, giving 32.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          opaqueIdBytes / qsizetype(sizeof(quint32)));
    return QString::fromLatin1(bytes.toHex());
}

} // namespace ketravo
