#pragma once
// The user's choice of grouping the notes list by date, kept in the secure
// store (the preference option set) as the text "true" or "false". Keychain
// failures never reach the caller: a failed read counts as nothing stored, a
// failed write is logged and dropped.

#include "api/secure_store.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace ketravo {

class SecureNotesDisplayPreferenceStore
{
public:
    explicit SecureNotesDisplayPreferenceStore(std::shared_ptr<SecureStore> store);

    // True for the stored text "true", false for any other, nothing when none is stored.
    QCoro::Task<std::optional<bool>> groupByDate();
    QCoro::Task<void> setGroupByDate(bool value);

private:
    std::shared_ptr<SecureStore> _store;
};

} // namespace ketravo
