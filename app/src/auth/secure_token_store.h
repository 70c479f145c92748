#pragma once
// The TokenStore over the secure store (the token option set): the refresh
// token is the one item persisted, under "ketravo.auth.refresh_token"; the
// access token lives in memory only and comes back after a restart through a
// refresh. Saving and clearing never fail on keychain trouble (they log and
// carry on, leaving at worst an in-memory session); reading the refresh token
// lets keychain errors through, because the caller must tell "no session"
// from "cannot tell right now". The store must outlive the calls it starts.

#include "api/secure_store.h"
#include "api/token_store.h"

#include <memory>

namespace ketravo {

class SecureTokenStore : public TokenStore
{
public:
    explicit SecureTokenStore(std::shared_ptr<SecureStore> store);

    QCoro::Task<void> save(AuthTokens tokens) override;
    QCoro::Task<std::optional<QString>> readRefreshToken() override;
    QCoro::Task<void> clear() override;

    std::optional<QString> accessToken() const override;
    void updateAccessToken(QString token, std::optional<QDateTime> expiry) override;

private:
    std::shared_ptr<SecureStore> _store;
    std::optional<QString> _accessToken;
};

} // namespace ketravo
