#pragma once
// A SecureStore held in memory, for tests. `setLocked(true)` makes every call
// fail as a locked keychain does, with ApiException "local_storage_unavailable".

#include "api/api_error.h"
#include "api/secure_store.h"

#include <QHash>

namespace ketravo::test {

class MemorySecureStore : public SecureStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        _failIfLocked();
        ++_reads;
        const auto found = _entries.constFind(key);
        const std::optional<QString> stored =
            found == _entries.constEnd() ? std::nullopt : std::optional<QString>(*found);
        co_return stored;
    }

    QCoro::Task<void> write(QString key, QString value) override
    {
        _failIfLocked();
        _entries.insert(std::move(key), std::move(value));
        co_return;
    }

    QCoro::Task<void> remove(QString key) override
    {
        _failIfLocked();
        _entries.remove(key);
        co_return;
    }

    void setLocked(bool locked) { _locked = locked; }

    // Direct access for arranging and checking a test, bypassing the lock.
    void put(const QString& key, const QString& value) { _entries.insert(key, value); }
    std::optional<QString> entry(const QString& key) const
    {
        const auto found = _entries.constFind(key);
        return found == _entries.constEnd() ? std::nullopt : std::optional<QString>(*found);
    }
    int reads() const { return _reads; }

private:
    void _failIfLocked() const
    {
        if (_locked) {
            throw ApiException(QStringLiteral("local_storage_unavailable"),
                               QStringLiteral("The keychain is locked."));
        }
    }

    QHash<QString, QString> _entries;
    int _reads = 0;
    bool _locked = false;
};

} // namespace ketravo::test
