#pragma once
// The keychain-backed key-value store of small secrets and preferences: texts
// under fixed keys. An instance stands for one keychain option set (items kept
// after the first unlock, or only while the machine is unlocked), chosen when
// the keychain implementation is built; callers only name the key. Every call
// may throw ApiException with the code "local_storage_unavailable" when the
// keychain cannot be reached (locked, refused, no secret service).

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace ketravo {

class SecureStore
{
public:
    virtual ~SecureStore() = default;

    // The stored text, or nothing when the key holds none.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Stores the text under the key, replacing what was there.
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Forgets the key; a key that holds nothing is not an error.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

} // namespace ketravo
