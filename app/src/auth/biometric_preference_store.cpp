/*
 * Keeps a yes/no choice as text in the secure store. Both coroutines go through the same key and
 * turn a std::exception from the store into a logged warning, so a caller sees a failed read as an
 * undecided user and gets no sign of a failed write.
 */
#include "auth/biometric_preference_store.h"

#include "auth/auth_log.h"

#include <QDebug>
#include <exception>

namespace ketravo {

namespace {

const QString unlockEnabledKey = QStringLiteral("ketravo.biometric.unlock.enabled");

} // namespace

SecureBiometricPreferenceStore::SecureBiometricPreferenceStore(std::shared_ptr<SecureStore> store)
    : _store(std::move(store))
{}

QCoro::Task<std::optional<bool>> SecureBiometricPreferenceStore::isEnabled()
{
    // The coroutine frame holds its own reference, so the store survives the suspension even if
    // this object is destroyed meanwhile.
    const std::shared_ptr<SecureStore> store = _store;
    QString key = unlockEnabledKey;
    std::optional<QString> stored;
    try {
        stored = co_await store->read(std::move(key));
    } catch (const std::exception& error) {
        qCWarning(biometricPrefLog).noquote()
            << QStringLiteral("[BiometricPref] read failed: ") + QString::fromUtf8(error.what());
        co_return std::nullopt;
    }
    if (!stored) {
        co_return std::nullopt;
    }
    // An exact, case-sensitive match: "TRUE" or an empty text gives false, which still counts as a
    // decision.
    co_return *stored == u"true";
}

QCoro::Task<void> SecureBiometricPreferenceStore::setEnabled(bool enabled)
{
    const std::shared_ptr<SecureStore> store = _store;
    QString key = unlockEnabledKey;
    QString text = enabled ? QStringLiteral("true") : QStringLiteral("false");
    try {
        co_await store->write(std::move(key), std::move(text));
    } catch (const std::exception& error) {
        qCWarning(biometricPrefLog).noquote()
            << QStringLiteral("[BiometricPref] write failed: ") + QString::fromUtf8(error.what());
    }
}

} // namespace ketravo
