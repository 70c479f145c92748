#pragma once
// Where the session's tokens live. The refresh token is persisted by the
// implementation; the access token is held in memory only and read by the
// auth interceptor for every authenticated request.

#include "api/auth_tokens.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <optional>

namespace ketravo {

class TokenStore
{
public:
    virtual ~TokenStore() = default;

    // Persists the refresh token, then sets the in-memory access token.
    virtual QCoro::Task<void> save(AuthTokens tokens) = 0;
    // The stored refresh token, if any; storage errors propagate.
    virtual QCoro::Task<std::optional<QString>> readRefreshToken() = 0;
    // Forgets the access token first, then deletes the stored refresh token.
    virtual QCoro::Task<void> clear() = 0;

    virtual std::optional<QString> accessToken() const = 0;
    // Replaces the in-memory access token only; the refresh token stays.
    virtual void updateAccessToken(QString token, std::optional<QDateTime> expiry) = 0;
};

} // namespace ketravo
