#pragma once
// Single sign-on records:
//   OAuthProvider       google, microsoft or sso; on the wire its value name
//   SsoCheckResult      whether the e-mail's domain offers or requires single
//                       sign-on, through which provider and for which workspace
//   OAuthStartResponse  the authorisation address the browser is sent to
// A member of the wrong JSON type throws AuthRecordError; an unknown provider
// name gives no provider.

#include "api/response_body.h"

#include <QString>
#include <optional>

namespace ketravo {

enum class OAuthProvider
{
    google,
    microsoft,
    sso,
};

QString oauthProviderName(OAuthProvider provider);
std::optional<OAuthProvider> oauthProviderFromWire(const QString& name);

struct SsoCheckResult
{
    bool ssoAvailable = false;
    bool requireSso = false;
    std::optional<OAuthProvider> provider;
    std::optional<QString> accountUuid;

    static SsoCheckResult fromJson(const Json& json);
};

struct OAuthStartResponse
{
    QString authUrl;

    static OAuthStartResponse fromJson(const Json& json);
};

} // namespace ketravo
