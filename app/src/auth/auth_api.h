#pragma once
// The account side of the workspace server as the client uses it: sign-in
// (password with an optional second factor, OAuth, Apple), token refresh and
// revocation, the signed-in account, workspaces, devices and account deletion.
// Every failure of a call reaches the caller as ApiException; an answer that
// does not fit its record throws AuthRecordError. Holds no state.

#include "auth/models/auth_tokens.h"
#include "auth/models/device.h"
#include "auth/models/login.h"
#include "auth/models/single_sign_on.h"
#include "auth/models/user.h"
#include "auth/models/workspace.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <vector>

namespace ketravo {

class AuthApi
{
public:
    virtual ~AuthApi() = default;

    virtual QCoro::Task<LoginOutcome> token(LoginRequest request) = 0;
    virtual QCoro::Task<AuthTokens> refresh(QString refreshToken) = 0;
    // Revokes the refresh token on the server.
    virtual QCoro::Task<void> logout(QString refreshToken) = 0;
    virtual QCoro::Task<User> me() = 0;
    virtual QCoro::Task<SsoCheckResult> ssoCheck(QString email) = 0;
    virtual QCoro::Task<LoginSuccess> verifyMfa(QString mfaToken, QString code, QString deviceId,
                                                std::optional<QString> deviceName, QString platform,
                                                QString appVersion) = 0;
    // A new challenge, by the same method or by switchToMethod ("email") when given.
    virtual QCoro::Task<MfaRequired> resendMfa(QString mfaToken,
                                               std::optional<QString> switchToMethod) = 0;
    virtual QCoro::Task<OAuthStartResponse>
    startOAuth(std::optional<QString> accountUuid, OAuthProvider provider, QString redirectUri) = 0;
    virtual QCoro::Task<LoginSuccess> completeOAuth(QString code, QString deviceId,
                                                    std::optional<QString> deviceName,
                                                    QString platform, QString appVersion) = 0;
    virtual QCoro::Task<LoginSuccess> appleSignIn(QString identityToken,
                                                  std::optional<QString> givenName,
                                                  std::optional<QString> familyName,
                                                  std::optional<QString> deviceName,
                                                  QString platform, QString appVersion) = 0;
    virtual QCoro::Task<WorkspacesResult> listWorkspaces() = 0;
    // A new access token for the workspace; the refresh token stays as it was.
    virtual QCoro::Task<SwitchWorkspaceResult> switchWorkspace(QString accountUuid) = 0;
    virtual QCoro::Task<std::vector<Device>> devices() = 0;
    virtual QCoro::Task<void> revokeDevice(QString id) = 0;
    // Accounts with a password must give it; the server answers "password_required"
    // or "invalid_password" otherwise.
    virtual QCoro::Task<void> deleteAccount(std::optional<QString> password) = 0;
};

} // namespace ketravo
