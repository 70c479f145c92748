#pragma once
// A TokenStore held in memory, for tests and benchmarks that sign in without the keychain.

#include "api/token_store.h"

namespace ketravo::test {

class MemoryTokenStore : public TokenStore
{
public:
    QCoro::Task<void> save(AuthTokens tokens) override
    {
        _refreshToken = tokens.refreshToken;
        _accessToken = tokens.accessToken;
        co_return;
    }

    QCoro::Task<std::optional<QString>> readRefreshToken() override
    {
        // An explicit copy: a plain `co_return _refreshToken;` moved the member out here.
        const std::optional<QString> stored = _refreshToken;
        co_return stored;
    }

    QCoro::Task<void> clear() override
    {
        _accessToken.reset();
        _refreshToken.reset();
        co_return;
    }

    std::optional<QString> accessToken() const override { return _accessToken; }

    void updateAccessToken(QString token, std::optional<QDateTime>) override
    {
        _accessToken = std::move(token);
    }

private:
    std::optional<QString> _accessToken;
    std::optional<QString> _refreshToken;
};

} // namespace ketravo::test
