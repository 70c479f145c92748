// The biometric-unlock choice over the secure store: what each stored text
// reads as, what a write stores, and a locked keychain neither failing the
// caller nor passing for a stored choice.

#include "auth/biometric_preference_store.h"
#include "await_task.h"
#include "log_capture.h"
#include "memory_secure_store.h"

#include <QTest>

using namespace ketravo;
using namespace ketravo::test;

namespace {

// The tests plant and read the choice under this key, so it has to match the key the store uses.
const QString unlockKey = QStringLiteral("ketravo.biometric.unlock.enabled");

} // namespace

class TestBiometricPreferenceStore : public QObject
{
    Q_OBJECT

private slots:
    void isEnabled_data()
    {
        // An optional on both sides keeps "no entry" apart from an entry with odd content.
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<std::optional<bool>>("expected");
        // Without an entry the answer is empty, not false, so a caller can tell "never asked" from
        // "declined".
        QTest::newRow("never decided") << std::optional<QString>() << std::optional<bool>();
        QTest::newRow("true") << std::optional<QString>("true") << std::optional<bool>(true);
        QTest::newRow("false") << std::optional<QString>("false") << std::optional<bool>(false);
        // Only the exact text "true" switches the unlock on. Other case, padding or "1" reads as
        // false, so a damaged entry cannot enable it.
        QTest::newRow("other case") << std::optional<QString>("TRUE") << std::optional<bool>(false);
        QTest::newRow("padded") << std::optional<QString>(" true") << std::optional<bool>(false);
        // An empty text is still an entry and reads as false, not as undecided.
        QTest::newRow("empty") << std::optional<QString>("") << std::optional<bool>(false);
        QTest::newRow("garbage") << std::optional<QString>("1") << std::optional<bool>(false);
    }

    void isEnabled()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(std::optional<bool>, expected);
        auto secureStore = std::make_shared<MemorySecureStore>();
        if (stored) {
            secureStore->put(unlockKey, *stored);
        }
        SecureBiometricPreferenceStore store(secureStore);
        QCOMPARE(awaitTask(store.isEnabled()), expected);
    }

    void setEnabled_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("text");
        QTest::newRow("enable") << true << QStringLiteral("true");
        QTest::newRow("disable") << false << QStringLiteral("false");
    }

    void setEnabled()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, text);
        auto secureStore = std::make_shared<MemorySecureStore>();
        // Starts from the opposite choice, so a write that did nothing would fail the checks: the
        // "enable" row begins with "false" stored.
        secureStore->put(unlockKey, enabled ? QStringLiteral("false") : QStringLiteral("true"));
        SecureBiometricPreferenceStore store(secureStore);
        awaitTask(store.setEnabled(enabled));
        QCOMPARE(secureStore->entry(unlockKey), std::optional<QString>(text));
        QCOMPARE(awaitTask(store.isEnabled()), std::optional<bool>(enabled));
    }

    void lockedKeychainReadsAsNeverDecided()
    {
        auto secureStore = std::make_shared<MemorySecureStore>();
        // The entry really says "true", so the empty answer below comes from the lock alone.
        secureStore->put(unlockKey, QStringLiteral("true"));
        secureStore->setLocked(true);
        SecureBiometricPreferenceStore store(secureStore);
        const LogCapture log;
        // The failed read neither throws nor turns into false, which would pass for a choice the
        // user made.
        QCOMPARE(awaitTask(store.isEnabled()), std::optional<bool>());
        QVERIFY(log.contains(QStringLiteral("[BiometricPref] read failed: ")));
    }

    void lockedKeychainWriteIsLoggedAndDropped()
    {
        auto secureStore = std::make_shared<MemorySecureStore>();
        secureStore->setLocked(true);
        SecureBiometricPreferenceStore store(secureStore);
        const LogCapture log;
        // Completes normally; the log line is the only sign that the choice was not stored.
        awaitTask(store.setEnabled(true));
        QVERIFY(log.contains(QStringLiteral("[BiometricPref] write failed: ")));
        QCOMPARE(secureStore->entry(unlockKey), std::optional<QString>());
    }
};

QTEST_GUILESS_MAIN(TestBiometricPreferenceStore)
#include "test_biometric_preference_store.moc"
