#pragma once
// The AuthApi over HTTP under /api/v1/auth. Sign-in, refresh, logout, the
// second factor, SSO check, OAuth and Apple go through the plain client (no
// bearer token, no refresh on 401); the account, workspaces, devices and
// account deletion through the authenticated one. Each call runs inside the
// guard, so transport failures arrive as ApiException, and unpacks the answer's
// envelope before building its record. Holds nothing but the ApiClient.

#include "api/api_client.h"
#include "api/guarded_api.h"
#include "auth/auth_api.h"

#include <chrono>

namespace ketravo {

class HttpAuthApi : public AuthApi, private GuardedApi
{
public:
    // A refresh that hangs must not hold up start-up or the requests waiting on it.
    static constexpr std::chrono::seconds refreshReceiveTimeout{8};

    // The client outlives the API object.
    explicit HttpAuthApi(ApiClient& client);

    QCoro::Task<LoginOutcome> token(LoginRequest request) override;
    QCoro::Task<AuthTokens> refresh(QString refreshToken) override;
    QCoro::Task<void> logout(QString refreshToken) override;
    QCoro::Task<User> me() override;
    QCoro::Task<SsoCheckResult> ssoCheck(QString email) override;
    QCoro::Task<LoginSuccess> verifyMfa(QString mfaToken, QString code, QString deviceId,
                                        std::optional<QString> deviceName, QString platform,
                                        QString appVersion) override;
    QCoro::Task<MfaRequired> resendMfa(QString mfaToken,
                                       std::optional<QString> switchToMethod) override;
    QCoro::Task<OAuthStartResponse> startOAuth(std::optional<QString> accountUuid,
                                               OAuthProvider provider,
                                               QString redirectUri) override;
    QCoro::Task<LoginSuccess> completeOAuth(QString code, QString deviceId,
                                            std::optional<QString> deviceName, QString platform,
                                            QString appVersion) override;
    QCoro::Task<LoginSuccess> appleSignIn(QString identityToken, std::optional<QString> givenName,
                                          std::optional<QString> familyName,
                                          std::optional<QString> deviceName, QString platform,
                                          QString appVersion) override;
    QCoro::Task<WorkspacesResult> listWorkspaces() override;
    QCoro::Task<SwitchWorkspaceResult> switchWorkspace(QString accountUuid) override;
    QCoro::Task<std::vector<Device>> devices() override;
    QCoro::Task<void> revokeDevice(QString id) override;
    QCoro::Task<void> deleteAccount(std::optional<QString> password) override;

private:
    QCoro::Task<HttpResponse> _postPlain(QString path, Json body, RequestOptions options = {});
    QCoro::Task<HttpResponse> _getAuthenticated(QString path);
    QCoro::Task<HttpResponse> _postAuthenticated(QString path, Json body);

    ApiClient& _client;
};

} // namespace ketravo
