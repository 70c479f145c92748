/*
 * Turns each account operation into one HTTP request and its answer into a typed record. A method
 * fills a JSON body, hands path and body to one of the private helpers, which pick the plain or
 * the authenticated client and run the request through the guard, then unwraps the envelope and
 * lets the record type parse the data. Errors from the guard, the envelope or the parsing are not
 * caught here and reach the awaiting caller. No state changes between calls, so the methods impose
 * no order of their own; tokens and challenge values are passed in by the caller each time.
 */
#include "auth/http_auth_api.h"

#include "api/api_envelope.h"
#include "api/api_error.h"

#include <QUrl>

namespace ketravo {

namespace {

// The JSON strings are UTF-8 std::string values, which is the encoding toStdString() produces.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

// An absent value leaves the member out of the body instead of sending null; a present but empty
// text is still sent.
void putIfPresent(Json& body, const char* name, const std::optional<QString>& value)
{
    if (value) {
        body[name] = utf8(*value);
    }
}

// The device members every sign-in request ends with.
void putDevice(Json& body, const QString& deviceId, const std::optional<QString>& deviceName,
               const QString& platform, const QString& appVersion)
{
    // Of the four members, the name alone can be missing.
    putIfPresent(body, "device_name", deviceName);
    body["device_id"] = utf8(deviceId);
    body["platform"] = utf8(platform);
    body["app_version"] = utf8(appVersion);
}

} // namespace

HttpAuthApi::HttpAuthApi(ApiClient& client)
    : _client(client)
{}

QCoro::Task<HttpResponse> HttpAuthApi::_postPlain(QString path, Json body, RequestOptions options)
{
    // The request is packed as a callable rather than started here, so that it begins under the
    // guard's control. It owns copies of path, body and options, but reaches the client through
    // this object, which must therefore outlive the call.
    Request request = [this, path, body, options] {
        return _client.plain().post(path, body, options);
    };
    co_return co_await _guard(std::move(request));
}

QCoro::Task<HttpResponse> HttpAuthApi::_getAuthenticated(QString path)
{
    // Same pattern as _postPlain, with the client that carries the bearer token.
    Request request = [this, path] { return _client.authenticated().get(path); };
    co_return co_await _guard(std::move(request));
}

QCoro::Task<HttpResponse> HttpAuthApi::_postAuthenticated(QString path, Json body)
{
    Request request = [this, path, body] { return _client.authenticated().post(path, body); };
    co_return co_await _guard(std::move(request));
}

QCoro::Task<LoginOutcome> HttpAuthApi::token(LoginRequest request)
{
    const HttpResponse response =
        co_await _postPlain(QStringLiteral("/api/v1/auth/token"), request.toJson());
    // The outcome is not necessarily a finished sign-in: it can also be a second-factor challenge,
    // whose token then goes to verifyMfa or resendMfa.
    co_return LoginOutcome::fromData(ApiEnvelope::dataMap(response));
}

QCoro::Task<AuthTokens> HttpAuthApi::refresh(QString refreshToken)
{
    Json body = Json::object();
    body["refresh_token"] = utf8(refreshToken);
    RequestOptions options;
    // The one call here that sets its own receive timeout; the others leave the options at their
    // defaults.
    options.receiveTimeout = refreshReceiveTimeout;
    const HttpResponse response =
        co_await _postPlain(QStringLiteral("/api/v1/auth/refresh"), body, options);
    co_return authTokensFromData(ApiEnvelope::dataMap(response));
}

// Sent through the plain client, so the refresh token in the body identifies the session and no
// valid access token is needed. The answer's content is ignored, but a failed request still
// throws.
QCoro::Task<void> HttpAuthApi::logout(QString refreshToken)
{
    Json body = Json::object();
    body["refresh_token"] = utf8(refreshToken);
    co_await _postPlain(QStringLiteral("/api/v1/auth/logout"), body);
}

QCoro::Task<User> HttpAuthApi::me()
{
    const HttpResponse response = co_await _getAuthenticated(QStringLiteral("/api/v1/auth/me"));
    co_return User::fromJson(ApiEnvelope::dataMap(response));
}

// Needs nothing but the email, so it can run before any sign-in.
QCoro::Task<SsoCheckResult> HttpAuthApi::ssoCheck(QString email)
{
    Json body = Json::object();
    body["email"] = utf8(email);
    const HttpResponse response =
        co_await _postPlain(QStringLiteral("/api/v1/auth/sso-check"), body);
    co_return SsoCheckResult::fromJson(ApiEnvelope::dataMap(response));
}

// Completes a sign-in that token() left at a challenge: mfaToken names the challenge and code is
// the user's answer. Success is the one shape accepted here, hence LoginSuccess rather than
// LoginOutcome.
QCoro::Task<LoginSuccess> HttpAuthApi::verifyMfa(QString mfaToken, QString code, QString deviceId,
                                                 std::optional<QString> deviceName,
                                                 QString platform, QString appVersion)
{
    Json body = Json::object();
    body["mfa_token"] = utf8(mfaToken);
    body["code"] = utf8(code);
    putDevice(body, deviceId, deviceName, platform, appVersion);
    const HttpResponse response =
        co_await _postPlain(QStringLiteral("/api/v1/auth/verify-mfa"), body);
    co_return LoginSuccess::fromData(ApiEnvelope::dataMap(response));
}

QCoro::Task<MfaRequired> HttpAuthApi::resendMfa(QString mfaToken,
                                                std::optional<QString> switchToMethod)
{
    Json body = Json::object();
    body["mfa_token"] = utf8(mfaToken);
    // Left out when the method stays the same; present, it asks for the code by another method.
    putIfPresent(body, "switch_to_method", switchToMethod);
    const HttpResponse response =
        co_await _postPlain(QStringLiteral("/api/v1/auth/resend-mfa"), body);
    // The answer has the shape of a sign-in answer, so the same parser reads it, and only its
    // challenge variant makes sense here.
    const LoginOutcome outcome = LoginOutcome::fromData(ApiEnvelope::dataMap(response));
    if (!outcome.mfaRequired()) {
        // A well-formed answer of the other kind is turned into an ApiException as well, carrying
        // the HTTP status, so callers handle one error type for it and for transport failures.
        throw ApiException(QStringLiteral("unknown"),
                           QStringLiteral("Unexpected resend-mfa response shape."),
                           response.status);
    }
    // Taken out by value, so the result does not refer into the local outcome.
    const MfaRequired challenge = *outcome.mfaRequired();
    co_return challenge;
}

// First half of the OAuth sign-in; completeOAuth() is the second and trades the resulting code for
// a session.
QCoro::Task<OAuthStartResponse> HttpAuthApi::startOAuth(std::optional<QString> accountUuid,
                                                        OAuthProvider provider, QString redirectUri)
{
    Json body = Json::object();
    body["provider"] = utf8(oauthProviderName(provider));
    body["redirect_uri"] = utf8(redirectUri);
    // Without an account the member is missing from the body, not null.
    putIfPresent(body, "account_uuid", accountUuid);
    const HttpResponse response =
        co_await _postPlain(QStringLiteral("/api/v1/auth/oauth/start"), body);
    co_return OAuthStartResponse::fromJson(ApiEnvelope::dataMap(response));
}

QCoro::Task<LoginSuccess> HttpAuthApi::completeOAuth(QString code, QString deviceId,
                                                     std::optional<QString> deviceName,
                                                     QString platform, QString appVersion)
{
    Json body = Json::object();
    body["code"] = utf8(code);
    // Device members go with the completing request, not with startOAuth(), as this is the one
    // that yields the session.
    putDevice(body, deviceId, deviceName, platform, appVersion);
    const HttpResponse response =
        co_await _postPlain(QStringLiteral("/api/v1/auth/oauth/complete"), body);
    co_return LoginSuccess::fromData(ApiEnvelope::dataMap(response));
}

QCoro::Task<LoginSuccess> HttpAuthApi::appleSignIn(QString identityToken,
                                                   std::optional<QString> givenName,
                                                   std::optional<QString> familyName,
                                                   std::optional<QString> deviceName,
                                                   QString platform, QString appVersion)
{
    // Built without putDevice() because this request carries no device_id. The name parts are
    // optional and are sent independently of each other.
    Json body = Json::object();
    body["identity_token"] = utf8(identityToken);
    putIfPresent(body, "given_name", givenName);
    putIfPresent(body, "family_name", familyName);
    body["platform"] = utf8(platform);
    putIfPresent(body, "device_name", deviceName);
    body["app_version"] = utf8(appVersion);
    const HttpResponse response = co_await _postPlain(QStringLiteral("/api/v1/auth/apple"), body);
    co_return LoginSuccess::fromData(ApiEnvelope::dataMap(response));
}

QCoro::Task<WorkspacesResult> HttpAuthApi::listWorkspaces()
{
    const HttpResponse response =
        co_await _getAuthenticated(QStringLiteral("/api/v1/auth/workspaces"));
    co_return WorkspacesResult::fromData(ApiEnvelope::dataMap(response));
}

// Runs with the current session's bearer token; the target workspace is named only in the body.
// Nothing is stored here, so applying the result is up to the caller.
QCoro::Task<SwitchWorkspaceResult> HttpAuthApi::switchWorkspace(QString accountUuid)
{
    Json body = Json::object();
    body["account_uuid"] = utf8(accountUuid);
    const HttpResponse response =
        co_await _postAuthenticated(QStringLiteral("/api/v1/auth/switch-workspace"), body);
    co_return SwitchWorkspaceResult::fromData(ApiEnvelope::dataMap(response));
}

QCoro::Task<std::vector<Device>> HttpAuthApi::devices()
{
    const HttpResponse response =
        co_await _getAuthenticated(QStringLiteral("/api/v1/auth/devices"));
    const Json data = ApiEnvelope::dataList(response);
    std::vector<Device> devices;
    for (const Json& device : data) {
        // Entries that are not objects are skipped: an object, a null and a text give one device.
        // An object that Device::fromJson rejects is not skipped; its exception ends the whole
        // call.
        if (device.is_object()) {
            devices.push_back(Device::fromJson(device));
        }
    }
    co_return devices;
}

QCoro::Task<void> HttpAuthApi::revokeDevice(QString id)
{
    // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb" instead of adding a
    // level. The encoded bytes are plain ASCII, so fromLatin1 loses nothing.
    const QString path =
        QStringLiteral("/api/v1/auth/devices/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    // Builds its guarded request directly, as the helpers cover only GET and POST.
    Request request = [this, path] { return _client.authenticated().del(path); };
    co_await _guard(std::move(request));
}

QCoro::Task<void> HttpAuthApi::deleteAccount(std::optional<QString> password)
{
    Json body = Json::object();
    // Sent unconditionally, so calling this method already is the confirmation; any question to
    // the user has to come before it.
    body["confirm"] = "DELETE";
    putIfPresent(body, "password", password);
    co_await _postAuthenticated(QStringLiteral("/api/v1/auth/delete-account"), body);
}

} // namespace ketravo
