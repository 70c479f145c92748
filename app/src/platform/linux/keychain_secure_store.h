#pragma once
// The SecureStore over the desktop keychain: QtKeychain talking to the Secret
// Service (gnome-keyring, KeePassXC, …) on the session bus. Items live in the
// user's default collection under one service name. There is no plaintext
// fallback: a missing secret service, a locked collection or a refused request
// all surface as ApiException "local_storage_unavailable".

#include "api/secure_store.h"

#include <QString>
#include <memory>

namespace ketravo {

class KeychainSecureStore : public SecureStore
{
public:
    // The service name every item of the app is stored under.
    static const QString defaultService;

    // The app's two option sets. The Secret Service knows neither accessibility
    // classes nor device-only items, so on this platform both are plain items of
    // the default collection, unlocked together with the user's login keyring.
    static std::shared_ptr<KeychainSecureStore> tokenStorage();
    static std::shared_ptr<KeychainSecureStore> preferenceStorage();

    explicit KeychainSecureStore(QString service = defaultService);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString _service;
};

} // namespace ketravo
