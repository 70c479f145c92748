#pragma once
// Whether the user wants the app locked behind biometric unlock at start-up,
// kept in the secure store (the preference option set) under
// "ketravo.biometric.unlock.enabled" as the text "true" or "false". Nothing
// stored means the user has never decided. Keychain failures never reach the
// caller: a failed read counts as nothing stored, a failed write is logged and
// dropped.

#include "api/secure_store.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace ketravo {

class BiometricPreferenceStore
{
public:
    virtual ~BiometricPreferenceStore() = default;

    // True for the stored text "true", false for any other, nothing when none is stored.
    virtual QCoro::Task<std::optional<bool>> isEnabled() = 0;
    virtual QCoro::Task<void> setEnabled(bool enabled) = 0;
};

class SecureBiometricPreferenceStore : public BiometricPreferenceStore
{
public:
    explicit SecureBiometricPreferenceStore(std::shared_ptr<SecureStore> store);

    QCoro::Task<std::optional<bool>> isEnabled() override;
    QCoro::Task<void> setEnabled(bool enabled) override;

private:
    std::shared_ptr<SecureStore> _store;
};

} // namespace ketravo
