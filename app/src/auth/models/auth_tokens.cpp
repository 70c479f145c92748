/*
 * Builds the token pair from an answer's data, trying a relative lifetime first and an absolute
 * time second.
 */
#include "auth/models/auth_tokens.h"

#include "api/record_fields.h"

namespace ketravo {

namespace {

std::optional<QDateTime> expiryOf(const Json& data, const QDateTime& now)
{
    if (std::optional<QDateTime> fromLifetime = fields::secondsFrom(now, data, "expires_in")) {
        return fromLifetime;
    }
    const Json* at = jsonMember(data, "access_token_expires_at");
    // The choice between the two names is by presence alone: an unparseable
    // access_token_expires_at is not replaced by expires_at.
    return fields::isoDateTime(at ? at : jsonMember(data, "expires_at"));
}

} // namespace

AuthTokens authTokensFromData(const Json& data, const QDateTime& now)
{
    return {fields::requiredText(data, "access_token"), fields::requiredText(data, "refresh_token"),
            expiryOf(data, now)};
}

} // namespace ketravo
