// The keychain store and the token store on it, against the session's real
// secret service (gnome-keyring on the test run's private bus).

#include "auth/secure_token_store.h"
#include "await_task.h"
#include "log_capture.h"
#include "platform/linux/keychain_secure_store.h"

#include <QTest>

using namespace ketravo;
using namespace ketravo::test;

namespace {

const QString testService = QStringLiteral("ketravo-tests");
const QString otherService = QStringLiteral("ketravo-tests-other");
const QString refreshTokenKey = QStringLiteral("ketravo.auth.refresh_token");
// init() clears only these keys, so a test that writes a new key must add it here or its entry
// will leak into later tests and runs.
const QStringList usedKeys = {QStringLiteral("first"), QStringLiteral("second"),
                              QStringLiteral("third"), refreshTokenKey};

// The expiry lies 900 seconds, or 15 minutes, ahead, so the tokens are still valid while a test
// runs.
AuthTokens tokens(const QString& access, const QString& refresh)
{
    return AuthTokens{access, refresh, QDateTime::currentDateTimeUtc().addSecs(900)};
}

} // namespace

class TestKeychainSecureStore : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Two services with four keys each make eight removals. Most find nothing, which remove()
        // must accept without an error.
        for (const QString& service : {testService, otherService}) {
            KeychainSecureStore store(service);
            for (const QString& key : usedKeys) {
                awaitTask(store.remove(key));
            }
        }
    }

    void storesText_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << QStringLiteral("a2f9c41e0b7d4e5f8a1b2c3d4e5f6a7b");
        // The key emoji lies outside the basic plane: two UTF-16 units in a QString and four bytes
        // in UTF-8. A conversion that handles only short characters would damage it.
        QTest::newRow("non-ASCII") << QStringLiteral("Grüße — 東京 🔑");
        // Empty text is still a stored value. Reading it must give an optional that holds an empty
        // string, not the empty optional that means no entry.
        QTest::newRow("empty") << QString();
        // The final newline must survive as well, so a store that trims what it reads fails here.
        QTest::newRow("multi-line") << QStringLiteral("line one\nline two\n");
    }

    void storesText()
    {
        QFETCH(QString, value);
        KeychainSecureStore writer(testService);
        awaitTask(writer.write(QStringLiteral("first"), value));

        // Another instance stands for the next start of the app.
        KeychainSecureStore reader(testService);
        const std::optional<QString> stored = awaitTask(reader.read(QStringLiteral("first")));
        // Checked before the comparison, since dereferencing an empty optional is undefined.
        QVERIFY(stored.has_value());
        QCOMPARE(*stored, value);
    }

    void writeReplacesAndRemoveForgets()
    {
        KeychainSecureStore store(testService);
        // Shows that a missing key reads as an empty optional, and that the test starts from a
        // clean state.
        QCOMPARE(awaitTask(store.read(QStringLiteral("first"))), std::optional<QString>());

        awaitTask(store.write(QStringLiteral("first"), QStringLiteral("old")));
        awaitTask(store.write(QStringLiteral("first"), QStringLiteral("new")));
        // A neighbour under the same service, there to show that removing "first" takes only that
        // entry.
        awaitTask(store.write(QStringLiteral("second"), QStringLiteral("kept")));
        QCOMPARE(awaitTask(store.read(QStringLiteral("first"))), std::optional<QString>("new"));

        awaitTask(store.remove(QStringLiteral("first")));
        QCOMPARE(awaitTask(store.read(QStringLiteral("first"))), std::optional<QString>());
        QCOMPARE(awaitTask(store.read(QStringLiteral("second"))), std::optional<QString>("kept"));
        // Removing what is not there is no error.
        awaitTask(store.remove(QStringLiteral("first")));
    }

    void servicesAreSeparate()
    {
        KeychainSecureStore store(testService);
        KeychainSecureStore other(otherService);
        awaitTask(store.write(QStringLiteral("first"), QStringLiteral("mine")));
        // The same key under another service must not be found, even though the secret service
        // holds both.
        QCOMPARE(awaitTask(other.read(QStringLiteral("first"))), std::optional<QString>());
        // Removal has to respect the service too. If it matched on the key alone, it would delete
        // the other store's entry and the next read would come back empty.
        awaitTask(other.remove(QStringLiteral("first")));
        QCOMPARE(awaitTask(store.read(QStringLiteral("first"))), std::optional<QString>("mine"));
    }

    void overlappingCallsAllComplete()
    {
        KeychainSecureStore store(testService);
        // The three writes are started without awaiting, so they overlap. They are then awaited in
        // the order third, first, second, so no call may rely on an earlier one having been
        // collected.
        auto first = store.write(QStringLiteral("first"), QStringLiteral("1"));
        auto second = store.write(QStringLiteral("second"), QStringLiteral("2"));
        auto third = store.write(QStringLiteral("third"), QStringLiteral("3"));
        awaitTask(std::move(third));
        awaitTask(std::move(first));
        awaitTask(std::move(second));

        // Reads overlap in the same way and are collected in reverse. Each must get its own key's
        // value: a mix-up would swap "1" and "3".
        auto readFirst = store.read(QStringLiteral("first"));
        auto readThird = store.read(QStringLiteral("third"));
        QCOMPARE(awaitTask(std::move(readThird)), std::optional<QString>("3"));
        QCOMPARE(awaitTask(std::move(readFirst)), std::optional<QString>("1"));
    }

    void tokenStoreKeepsOnlyTheRefreshToken()
    {
        const auto keychain = std::make_shared<KeychainSecureStore>(testService);
        // In place before the token store exists, so the check at the end covers every step:
        // saving, updating and reading tokens must log nothing at all.
        const LogCapture log;
        SecureTokenStore store(keychain);
        QCOMPARE(awaitTask(store.readRefreshToken()), std::optional<QString>());
        QCOMPARE(store.accessToken(), std::optional<QString>());

        // The access token is set once the refresh token is written, not before.
        auto saving = store.save(tokens(QStringLiteral("access-1"), QStringLiteral("refresh-1")));
        QCOMPARE(store.accessToken(), std::optional<QString>());
        awaitTask(std::move(saving));
        QCOMPARE(store.accessToken(), std::optional<QString>("access-1"));
        // Reads the entry past the token store, which proves that the refresh token really reached
        // the keychain under this key.
        QCOMPARE(awaitTask(keychain->read(refreshTokenKey)), std::optional<QString>("refresh-1"));

        // Takes effect at once, with nothing to await, and leaves the stored refresh token as it
        // was.
        store.updateAccessToken(QStringLiteral("access-2"), std::nullopt);
        QCOMPARE(store.accessToken(), std::optional<QString>("access-2"));
        QCOMPARE(awaitTask(store.readRefreshToken()), std::optional<QString>("refresh-1"));

        // After a restart only the refresh token is there.
        SecureTokenStore restarted(keychain);
        // The access token is held by the store object alone, so a new one over the same keychain
        // starts without it.
        QCOMPARE(restarted.accessToken(), std::optional<QString>());
        QCOMPARE(awaitTask(restarted.readRefreshToken()), std::optional<QString>("refresh-1"));

        QVERIFY(log.lines().isEmpty());
    }

    void tokenStoreClearForgetsTheAccessTokenFirst()
    {
        const auto keychain = std::make_shared<KeychainSecureStore>(testService);
        SecureTokenStore store(keychain);
        awaitTask(store.save(tokens(QStringLiteral("access"), QStringLiteral("refresh"))));

        auto clearing = store.clear();
        // Checked before the task is awaited: code that asks during the keychain removal must
        // already find no access token.
        QCOMPARE(store.accessToken(), std::optional<QString>());
        awaitTask(std::move(clearing));
        QCOMPARE(awaitTask(store.readRefreshToken()), std::optional<QString>());
        // Looks in the keychain directly as well, since a store that merely forgot its own copy
        // would pass the check above and bring the token back after a restart.
        QCOMPARE(awaitTask(keychain->read(refreshTokenKey)), std::optional<QString>());

        // Clearing an empty store is no error.
        awaitTask(store.clear());
    }
};

QTEST_GUILESS_MAIN(TestKeychainSecureStore)
#include "test_keychain_secure_store.moc"
