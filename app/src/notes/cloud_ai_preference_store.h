#pragma once
// Whether the user allows recordings to go to cloud AI services, kept in the
// secure store (the preference option set) under "ketravo.voice_ai.cloud_allowed"
// as the text "true" or "false"; absent until the user has chosen. Keychain
// failures never reach the caller: a failed read counts as nothing stored, a
// failed write is logged and dropped.

#include "api/secure_store.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace ketravo {

class SecureCloudAiPreferenceStore
{
public:
    explicit SecureCloudAiPreferenceStore(std::shared_ptr<SecureStore> store);

    // True for the stored text "true", false for any other, nothing when none is
    // stored or the read fails.
    QCoro::Task<std::optional<bool>> isAllowed();
    QCoro::Task<void> setAllowed(bool allowed);

private:
    std::shared_ptr<SecureStore> _store;
};

} // namespace ketravo
