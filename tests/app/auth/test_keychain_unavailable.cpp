// The keychain store and the stores on it when there is no secret service
// at all: the session bus address points nowhere before the first keychain call.

#include "api/api_error.h"
#include "auth/platform_device_identity_provider.h"
#include "auth/secure_token_store.h"
#include "await_task.h"
#include "log_capture.h"
#include "platform/linux/keychain_secure_store.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QTest>
#include <functional>

using namespace ketravo;
using namespace ketravo::test;

namespace {

// The two tokens have distinct texts, so a match in a log line or a file can only come from that
// token.
const QString refreshToken = QStringLiteral("refresh-4b1d9e0c7a");
const QString accessToken = QStringLiteral("access-93f2e8d5c1");

using StoreCall = std::function<QCoro::Task<void>(KeychainSecureStore&)>;

// Awaits the read and drops its result, because StoreCall wants a Task<void>. An exception from
// the read still reaches whoever awaits this task. The store is held by reference and has to
// outlive the task.
QCoro::Task<void> readOnly(KeychainSecureStore& store)
{
    co_await store.read(QStringLiteral("first"));
}

// Compares raw bytes with the UTF-8 form of the text, so a match inside a binary file counts too.
// Files that cannot be opened are passed over, and a root that does not exist gives false.
bool anyFileContains(const QString& root, const QString& text)
{
    // Without the Hidden flag the iterator would leave out dot-files and what lies in
    // dot-directories.
    QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8())) {
            return true;
        }
    }
    return false;
}

} // namespace

// Lets a std::function travel through the test data table to QFETCH. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(StoreCall)

class TestKeychainUnavailable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt Test runs initTestCase once before the first test function, and the variable holds
        // for the whole process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ketravo-test-bus");
    }

    void everyCallFails_data()
    {
        QTest::addColumn<StoreCall>("call");
        QTest::newRow("read") << StoreCall(readOnly);
        QTest::newRow("write") << StoreCall([](KeychainSecureStore& store) {
            return store.write(QStringLiteral("first"), QStringLiteral("value"));
        });
        QTest::newRow("remove") << StoreCall(
            [](KeychainSecureStore& store) { return store.remove(QStringLiteral("first")); });
    }

    void everyCallFails()
    {
        QFETCH(StoreCall, call);
        KeychainSecureStore store(QStringLiteral("ketravo-tests"));
        try {
            awaitTask(call(store));
            QFAIL("the call succeeded without a secret service");
        } catch (const ApiException& error) {
            // Only ApiException is caught, so an error of another type does not pass for the
            // expected one.
            QCOMPARE(error.code(), QStringLiteral("local_storage_unavailable"));
        }
    }

    void tokenStoreDegradesToAnInMemorySession()
    {
        SecureTokenStore store(
            std::make_shared<KeychainSecureStore>(QStringLiteral("ketravo-tests")));
        const LogCapture log;

        const AuthTokens saved{accessToken, refreshToken, std::nullopt};
        // The save has to finish without throwing although the keychain write fails: the access
        // token stays readable and the failure shows in the log.
        awaitTask(store.save(saved));
        QCOMPARE(store.accessToken(), std::optional<QString>(accessToken));
        QVERIFY(log.contains(QStringLiteral("[SecureTokenStore] write failed: ")));
        QVERIFY(log.contains(QStringLiteral(
            " — session is in-memory only, will not survive a restart. (Unlock the login "
            "keyring, or install a Secret Service provider, so that the session is kept.)")));

        // Unlike save and clear, reading the refresh token passes the failure on to the caller.
        QVERIFY_THROWS_EXCEPTION(ApiException, awaitTask(store.readRefreshToken()));

        // The token in memory has to go even when the delete in the keychain fails.
        awaitTask(store.clear());
        QCOMPARE(store.accessToken(), std::optional<QString>());
        QVERIFY(log.contains(QStringLiteral("[SecureTokenStore] delete failed: ")));

        for (const QString& line : log.lines()) {
            QVERIFY2(!line.contains(refreshToken) && !line.contains(accessToken), qPrintable(line));
        }
        // No plaintext fallback: the refresh token was written nowhere on disk.
        for (const auto location :
             {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation}) {
            // Searches from the user-wide roots, so a fallback file would be found under whatever
            // directory name it had.
            QVERIFY(!anyFileContains(QStandardPaths::writableLocation(location), refreshToken));
        }
    }

    void deviceIdFallsBackToATransientOne()
    {
        PlatformDeviceIdentityProvider provider(
            std::make_shared<KeychainSecureStore>(QStringLiteral("ketravo-tests")),
            QStringLiteral("0.1.0-dev"));
        const LogCapture log;
        const DeviceIdentity identity = awaitTask(provider.current());
        QCOMPARE(identity.deviceId.size(), 32);
        QVERIFY(log.contains(QStringLiteral("[DeviceIdentity] secure storage unavailable (")));
        QVERIFY(log.contains(
            QStringLiteral(") — falling back to a transient device id for this session.")));
        // It stays for the rest of the process.
        QCOMPARE(awaitTask(provider.current()).deviceId, identity.deviceId);
    }
};

QTEST_GUILESS_MAIN(TestKeychainUnavailable)
#include "test_keychain_unavailable.moc"
