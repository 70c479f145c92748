#include "auth/models/auth_tokens.h"

#include "auth/models/auth_fields.h"

namespace ketravo {

namespace {

std::optional<QDateTime> expiryOf(const Json& data, const QDateTime& now)
{
    if (std::optional<QDateTime> fromLifetime = authfields::secondsFrom(now, data, "expires_in")) {
        return fromLifetime;
    }
    const Json* at = jsonMember(data, "access_token_expires_at");
    return authfields::isoDateTime(at ? at : jsonMember(data, "expires_at"));
}

} // namespace

AuthTokens authTokensFromData(const Json& data, const QDateTime& now)
{
    return {authfields::requiredText(data, "access_token"),
            authfields::requiredText(data, "refresh_token"), expiryOf(data, now)};
}

} // namespace ketravo
