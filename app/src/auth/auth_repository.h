#pragma once
// The session: signs in through the AuthApi, keeps the token pair in the
// TokenStore, renews the access token (refreshSession, which the auth
// interceptor calls on a 401 answer), restores the session at start-up, signs
// out and deletes the account.
//
// refreshSession is single-flight: calls made while a refresh runs share its
// result. It answers true when a new token pair is stored; false when the
// session is over (tokens cleared, onSessionExpired called first); and throws
// ApiException for transient trouble with the tokens untouched. Only an answer
// that refuses the token (an auth failure, or any other 4xx but 408 and 429)
// ends the session at once, and only after a retry with the stored token when
// the other engine has replaced it meanwhile. Other failures (no answer, 5xx,
// 408, 429, TLS trouble) end it only on the third in a row, each within five
// minutes of the one before, while the machine is online and the server
// answers its health check.
//
// Signing out revokes the refresh token on the server without waiting, lets
// pending sync run for at most the flush limit (10 s), then clears the tokens
// and the local data. A refresh still under way then saves nothing: the pair
// it gets back is revoked, as is any newer token seen during the flush. The
// callbacks are set after construction by whoever owns the session's
// consumers; unset ones are skipped.

#include "api/token_store.h"
#include "auth/auth_api.h"
#include "auth/device_identity_provider.h"
#include "core/lifetime.h"
#include "core/single_flight.h"
#include "net/connectivity_monitor.h"
#include "net/reachability_probe.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ketravo {

class AuthRepository
{
public:
    using Clock = std::function<QDateTime()>;
    using AsyncHook = std::function<QCoro::Task<void>()>;

    static constexpr std::chrono::seconds defaultFlushTimeout{10};
    // Network failures of refresh further apart than this start a new streak.
    static constexpr std::chrono::minutes failureStreakWindow{5};
    static constexpr int failuresThatEndTheSession = 3;

    // Every collaborator outlives the repository; connectivity and probe may be null.
    AuthRepository(AuthApi& api, TokenStore& tokenStore, DeviceIdentityProvider& deviceIdentity,
                   ConnectivityMonitor* connectivity = nullptr,
                   ReachabilityProbe* reachability = nullptr,
                   Clock clock = &QDateTime::currentDateTime,
                   std::chrono::milliseconds flushTimeout = defaultFlushTimeout);

    AuthRepository(const AuthRepository&) = delete;
    AuthRepository& operator=(const AuthRepository&) = delete;

    void setOnSessionExpired(std::function<void()> callback);
    void setClearLocalData(AsyncHook hook);
    void setFlushPendingSync(AsyncHook hook);

    QCoro::Task<LoginOutcome> login(QString email, QString password);
    QCoro::Task<std::optional<User>> verifyMfa(QString code, QString mfaToken);
    QCoro::Task<MfaRequired> resendMfa(QString mfaToken,
                                       std::optional<QString> targetMethod = std::nullopt);
    QCoro::Task<SsoCheckResult> ssoCheck(QString email);
    QCoro::Task<QString> startOAuthAuthorizationUrl(std::optional<QString> accountUuid,
                                                    OAuthProvider provider);
    QCoro::Task<std::optional<User>> completeOAuth(QString code);
    QCoro::Task<std::optional<User>> signInWithApple(QString identityToken,
                                                     std::optional<QString> givenName,
                                                     std::optional<QString> familyName);

    QCoro::Task<User> currentUser();
    QCoro::Task<WorkspacesResult> listWorkspaces();
    // Puts the new access token in the store; the refresh token stays.
    QCoro::Task<std::optional<User>> switchWorkspace(QString accountUuid);
    QCoro::Task<std::vector<Device>> devices();
    QCoro::Task<void> revokeDevice(QString id);

    // True when a refresh token is stored, and also when the keychain cannot tell.
    QCoro::Task<bool> hasStoredSession();
    // False without a stored session (and without calling onSessionExpired).
    QCoro::Task<bool> restoreSession();
    QCoro::Task<bool> refreshSession();
    QCoro::Task<void> logout();
    // Without flushing or revoking: after the server confirms, tokens and local data go.
    QCoro::Task<void> deleteAccount(std::optional<QString> password);

    // The redirect address the server sends the browser back to after an OAuth sign-in.
    static const QString oauthRedirectUri;

private:
    QCoro::Task<bool> _performRefresh();
    // Throws the transient "local_storage_unavailable" when the keychain cannot be read.
    QCoro::Task<std::optional<QString>> _readStoredRefreshToken();
    QCoro::Task<bool> _endSession();
    QCoro::Task<bool> _countsAsNetworkStrike();
    QCoro::Task<void> _flushWithLimit();
    QCoro::Task<void> _clearLocalData();
    QCoro::Task<void> _save(AuthTokens tokens);

    AuthApi& _api;
    TokenStore& _tokenStore;
    DeviceIdentityProvider& _deviceIdentity;
    ConnectivityMonitor* _connectivity;
    ReachabilityProbe* _reachability;
    Clock _clock;
    std::chrono::milliseconds _flushTimeout;

    std::function<void()> _onSessionExpired;
    AsyncHook _clearLocalDataHook;
    AsyncHook _flushPendingSync;

    SingleFlight<bool> _refresh;
    // Counts sign-outs, so that a refresh can tell it outlived the session it began in.
    quint64 _sessionGeneration = 0;
    // The refresh token of the last pair saved, even when the keychain refused it.
    std::optional<QString> _newestRefreshToken;
    int _networkFailures = 0;
    std::optional<QDateTime> _lastNetworkFailure;
    Lifetime _lifetime{"AuthRepository"};
};

} // namespace ketravo
