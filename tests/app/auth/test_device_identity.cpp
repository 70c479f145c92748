// The device identity: its id kept in the session's real keychain, its name
// from the host, and its cache.

#include "auth/platform_device_identity_provider.h"
#include "await_task.h"
#include "platform/linux/keychain_secure_store.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>

using namespace ketravo;
using namespace ketravo::test;

namespace {

const QString testService = QStringLiteral("ketravo-tests-device");
const QString deviceIdKey = QStringLiteral("ketravo.device.id");
const QString appVersion = QStringLiteral("0.1.0-dev");

// Accepts exactly 32 lowercase hex digits, so an id with dashes, braces or capitals fails, as does
// an empty one.
bool isOpaqueId(const QString& id)
{
    static const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
    return hex32.match(id).hasMatch();
}

} // namespace

// Each test builds its own providers over the one shared keychain store. A second provider on that
// store stands for a restart, because the two have only the keychain entry in common.
class TestDeviceIdentity : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so an id stored by one row or
    // by an earlier run is not taken for a fresh one in the next.
    void init() { awaitTask(_keychain->remove(deviceIdKey)); }

    void deviceId_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("nothing stored") << std::optional<QString>() << false;
        // An entry that exists but holds no text differs from no entry at all. The provider must
        // still treat it as missing and generate an id.
        QTest::newRow("empty id stored") << std::optional<QString>(QString()) << false;
        QTest::newRow("id stored") << std::optional<QString>("device-from-last-run") << true;
    }

    void deviceId()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, kept);
        if (stored) {
            awaitTask(_keychain->write(deviceIdKey, *stored));
        }
        // Built after the write, so its first current() already finds the stored value.
        PlatformDeviceIdentityProvider provider(_keychain, appVersion);
        const DeviceIdentity identity = awaitTask(provider.current());
        if (kept) {
            QCOMPARE(identity.deviceId, *stored);
        } else {
            QVERIFY2(isOpaqueId(identity.deviceId), qPrintable(identity.deviceId));
        }
        // Holds for both outcomes: a kept id is left as it was, and a generated one has reached
        // the keychain by the time current() finishes, replacing the empty entry if there was one.
        QCOMPARE(awaitTask(_keychain->read(deviceIdKey)),
                 std::optional<QString>(identity.deviceId));

        // The next start of the app finds the same id.
        PlatformDeviceIdentityProvider restarted(_keychain, appVersion);
        QCOMPARE(awaitTask(restarted.current()).deviceId, identity.deviceId);
    }

    void generatedIdsDiffer()
    {
        PlatformDeviceIdentityProvider first(_keychain, appVersion);
        const QString firstId = awaitTask(first.current()).deviceId;
        // The first provider has stored its id by now. Without this removal the second would read
        // that id back and the two would be equal.
        awaitTask(_keychain->remove(deviceIdKey));
        PlatformDeviceIdentityProvider second(_keychain, appVersion);
        QVERIFY(awaitTask(second.current()).deviceId != firstId);
    }

    void identityIsCachedForTheProcess()
    {
        PlatformDeviceIdentityProvider provider(_keychain, appVersion);
        const DeviceIdentity first = awaitTask(provider.current());
        // Changes the entry under a provider that has already answered. Getting the first id again
        // shows that it did not go back to the keychain.
        awaitTask(_keychain->write(deviceIdKey, QStringLiteral("changed-behind-its-back")));
        QCOMPARE(awaitTask(provider.current()).deviceId, first.deviceId);
    }

    void concurrentFirstCallsAgreeOnTheStoredId()
    {
        PlatformDeviceIdentityProvider provider(_keychain, appVersion);
        // Both ask before the keychain has answered either.
        QCoro::Task<DeviceIdentity> first = provider.current();
        // A QCoro task starts running when it is called, not when it is awaited, so both calls are
        // under way before the first await below.
        QCoro::Task<DeviceIdentity> second = provider.current();
        const QString firstId = awaitTask(std::move(first)).deviceId;
        const QString secondId = awaitTask(std::move(second)).deviceId;

        QCOMPARE(secondId, firstId);
        // Equal answers are not enough: if each call had stored its own id, the entry could differ
        // from what the callers were given, and the next start would then report another device.
        QCOMPARE(awaitTask(_keychain->read(deviceIdKey)), std::optional<QString>(firstId));
        QCOMPARE(awaitTask(provider.current()).deviceId, firstId);
    }

    void describesThisMachine_data()
    {
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<std::optional<QString>>("deviceName");
        QTest::newRow("named host")
            << QStringLiteral("studio-desk") << std::optional<QString>("studio-desk");
        // A null host name must give no device name at all, not an optional holding an empty
        // string.
        QTest::newRow("no host name") << QString() << std::optional<QString>();
    }

    void describesThisMachine()
    {
        QFETCH(QString, hostName);
        QFETCH(std::optional<QString>, deviceName);
        // The third argument replaces the host name lookup, so the expected name does not depend
        // on the machine running the test.
        PlatformDeviceIdentityProvider provider(_keychain, appVersion, [=] { return hostName; });
        const DeviceIdentity identity = awaitTask(provider.current());
        QCOMPARE(identity.deviceName, deviceName);
        QCOMPARE(identity.platform, QStringLiteral("linux"));
        QCOMPARE(identity.appVersion, appVersion);
    }

    void defaultNameIsTheHostName()
    {
        // defaultHostName() returns a callable, and the second pair of parentheses runs it.
        QCOMPARE(PlatformDeviceIdentityProvider::defaultHostName()(), QSysInfo::machineHostName());
    }

private:
    std::shared_ptr<KeychainSecureStore> _keychain =
        std::make_shared<KeychainSecureStore>(testService);
};

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "test_device_identity.moc"
