/*
 * Reads the single sign-on answers and maps providers to and from their wire names, with
 * oauthProviderName as the one table for both directions.
 */
#include "auth/models/single_sign_on.h"

#include "api/record_fields.h"

namespace ketravo {

QString oauthProviderName(OAuthProvider provider)
{
    switch (provider) {
    case OAuthProvider::google:
        return QStringLiteral("google");
    case OAuthProvider::microsoft:
        return QStringLiteral("microsoft");
    case OAuthProvider::sso:
        // Leaves the switch for the return below, which also gives the function a result for a
        // value outside the enumerators.
        break;
    }
    return QStringLiteral("sso");
}

std::optional<OAuthProvider> oauthProviderFromWire(const QString& name)
{
    // Compares exactly, so "google" matches but "Google" gives none. A new provider must be added
    // to this list as well as to the switch.
    for (const OAuthProvider provider :
         {OAuthProvider::google, OAuthProvider::microsoft, OAuthProvider::sso}) {
        if (name == oauthProviderName(provider)) {
            return provider;
        }
    }
    return std::nullopt;
}

SsoCheckResult SsoCheckResult::fromJson(const Json& json)
{
    SsoCheckResult result;
    result.ssoAvailable = fields::flag(json, "sso_available");
    result.requireSso = fields::flag(json, "require_sso");
    if (const std::optional<QString> provider = fields::optionalText(json, "provider")) {
        result.provider = oauthProviderFromWire(*provider);
    }
    result.accountUuid = fields::optionalText(json, "account_uuid");
    // The value is dropped; the call stays for its type check.
    fields::optionalText(json, "sso_init_url");
    return result;
}

OAuthStartResponse OAuthStartResponse::fromJson(const Json& json)
{
    fields::optionalText(json, "provider");
    return {fields::scalarText(json, {"auth_url"})};
}

} // namespace ketravo
