/*
 * Turns sign-in answers into a stored token pair and decides, after a failed refresh, whether the
 * session survives. Sign-ins that yield tokens store them through _save, which also remembers the
 * refresh token for logout. Refresh and sign-out overlap at their suspension points: sign-out and
 * account deletion raise _sessionGeneration, and a refresh compares it with the value it started
 * with before saving. A Lifetime watch tells the longer coroutines whether the members may still
 * be touched after an await. A refused token, a missing one and a full failure streak all end in
 * _endSession.
 */
#include "auth/auth_repository.h"

#include "api/api_error.h"
#include "auth/auth_log.h"
#include "core/deadline.h"
#include "core/detached_task.h"
#include "core/exception_text.h"

#include <QDebug>
#include <utility>

namespace ketravo {

namespace {

// Shared by restoreSession and _readStoredRefreshToken, so a caller sees the same error code
// whichever of the two reads failed.
const QString storageUnavailableCode = QStringLiteral("local_storage_unavailable");
const QString storageUnavailableMessage =
    QStringLiteral("Could not read the stored session right now.");

void logLine(const QString& line)
{
    qCWarning(authRepositoryLog).noquote() << QStringLiteral("[AuthRepository] ") + line;
}

// Runs detached, so it touches nothing of the repository: the token is taken by value and lives in
// the coroutine frame, while api must outlive the call. Every exception ends here, because
// sign-out does not depend on the server's answer.
QCoro::Task<void> revokeOnServer(AuthApi& api, QString refreshToken)
{
    try {
        co_await api.logout(refreshToken);
    } catch (...) {
        logLine(QStringLiteral("logout revoke failed (ignored): ") +
                exceptionText(std::current_exception()));
    }
}

// The answer to one refresh request: a new pair, or why there is none.
struct RefreshAnswer
{
    // Exactly one of the two is set when requestRefresh returns. _performRefresh relies on that
    // when it dereferences failure after finding no tokens.
    std::optional<AuthTokens> tokens;
    std::optional<ApiException> failure;
};

// Turns an ApiException into a value, because C++ allows no co_await inside a catch handler and
// the caller has to await more work before it can judge the failure. Other exceptions pass
// through.
QCoro::Task<RefreshAnswer> requestRefresh(AuthApi& api, QString refreshToken)
{
    RefreshAnswer answer;
    try {
        answer.tokens = co_await api.refresh(refreshToken);
    } catch (const ApiException& error) {
        answer.failure = error;
    }
    co_return answer;
}

// Whether a failed refresh says that the refresh token is no good. Everything else
// (no answer, an overloaded or rate-limiting server, a time-out, a TLS failure behind
// a captive portal) may pass, and counts towards the failure streak instead.
bool refusesTheToken(const ApiException& error)
{
    if (error.isAuthFailure()) {
        return true;
    }
    const std::optional<int> status = error.status();
    // Without a status there was no answer to judge, so the result is false. For example 400 and
    // 404 refuse the token, while 429 and 503 do not.
    return status && *status >= 400 && *status < 500 && *status != 408 && *status != 429;
}

} // namespace

const QString AuthRepository::oauthRedirectUri = QStringLiteral("ketravo://auth/callback");

AuthRepository::AuthRepository(AuthApi& api, TokenStore& tokenStore,
                               DeviceIdentityProvider& deviceIdentity,
                               ConnectivityMonitor* connectivity, ReachabilityProbe* reachability,
                               Clock clock, std::chrono::milliseconds flushTimeout)
    : _api(api)
    , _tokenStore(tokenStore)
    , _deviceIdentity(deviceIdentity)
    , _connectivity(connectivity)
    , _reachability(reachability)
    , _clock(std::move(clock))
    , _flushTimeout(flushTimeout)
{}

void AuthRepository::setOnSessionExpired(std::function<void()> callback)
{
    _onSessionExpired = std::move(callback);
}

void AuthRepository::setClearLocalData(AsyncHook hook)
{
    _clearLocalDataHook = std::move(hook);
}

void AuthRepository::setFlushPendingSync(AsyncHook hook)
{
    _flushPendingSync = std::move(hook);
}

// The token is remembered before the store is asked to save, so that logout can still revoke it on
// the server if the save throws or has not finished.
QCoro::Task<void> AuthRepository::_save(AuthTokens tokens)
{
    _newestRefreshToken = tokens.refreshToken;
    co_await _tokenStore.save(tokens);
}

// Saves tokens only when the outcome is a success. Any other outcome goes back to the caller
// unchanged and leaves the store as it was.
QCoro::Task<LoginOutcome> AuthRepository::login(QString email, QString password)
{
    const DeviceIdentity identity = co_await _deviceIdentity.current();
    const LoginRequest request = LoginRequest::withDevice(identity, email, password);
    const LoginOutcome outcome = co_await _api.token(request);
    if (const LoginSuccess* success = outcome.success()) {
        const AuthTokens tokens = success->tokens;
        co_await _save(tokens);
    }
    co_return outcome;
}

// Unlike login there is no outcome to test: an answer that arrives is a success and is saved, and
// a failure leaves as an exception before _save is reached.
QCoro::Task<std::optional<User>> AuthRepository::verifyMfa(QString code, QString mfaToken)
{
    const DeviceIdentity identity = co_await _deviceIdentity.current();
    const LoginSuccess success =
        co_await _api.verifyMfa(mfaToken, code, identity.deviceId, identity.deviceName,
                                identity.platform, identity.appVersion);
    const AuthTokens tokens = success.tokens;
    co_await _save(tokens);
    co_return success.user;
}

QCoro::Task<MfaRequired> AuthRepository::resendMfa(QString mfaToken,
                                                   std::optional<QString> targetMethod)
{
    co_return co_await _api.resendMfa(mfaToken, targetMethod);
}

QCoro::Task<SsoCheckResult> AuthRepository::ssoCheck(QString email)
{
    co_return co_await _api.ssoCheck(email);
}

QCoro::Task<QString> AuthRepository::startOAuthAuthorizationUrl(std::optional<QString> accountUuid,
                                                                OAuthProvider provider)
{
    const QString redirectUri = oauthRedirectUri;
    const OAuthStartResponse response =
        co_await _api.startOAuth(accountUuid, provider, redirectUri);
    co_return response.authUrl;
}

// The pair is stored by the time the caller receives the user. If saving throws, the caller gets
// that exception instead of a user.
QCoro::Task<std::optional<User>> AuthRepository::completeOAuth(QString code)
{
    const DeviceIdentity identity = co_await _deviceIdentity.current();
    const LoginSuccess success = co_await _api.completeOAuth(
        code, identity.deviceId, identity.deviceName, identity.platform, identity.appVersion);
    const AuthTokens tokens = success.tokens;
    co_await _save(tokens);
    co_return success.user;
}

QCoro::Task<std::optional<User>> AuthRepository::signInWithApple(QString identityToken,
                                                                 std::optional<QString> givenName,
                                                                 std::optional<QString> familyName)
{
    const DeviceIdentity identity = co_await _deviceIdentity.current();
    const LoginSuccess success =
        co_await _api.appleSignIn(identityToken, givenName, familyName, identity.deviceName,
                                  identity.platform, identity.appVersion);
    const AuthTokens tokens = success.tokens;
    co_await _save(tokens);
    co_return success.user;
}

QCoro::Task<User> AuthRepository::currentUser()
{
    co_return co_await _api.me();
}

QCoro::Task<WorkspacesResult> AuthRepository::listWorkspaces()
{
    co_return co_await _api.listWorkspaces();
}

QCoro::Task<std::optional<User>> AuthRepository::switchWorkspace(QString accountUuid)
{
    const SwitchWorkspaceResult result = co_await _api.switchWorkspace(accountUuid);
    // Bypasses _save on purpose of scope: only the access token changes, so _newestRefreshToken
    // still names the right refresh token.
    _tokenStore.updateAccessToken(result.accessToken, result.expiry);
    co_return result.user;
}

QCoro::Task<std::vector<Device>> AuthRepository::devices()
{
    co_return co_await _api.devices();
}

QCoro::Task<void> AuthRepository::revokeDevice(QString id)
{
    co_await _api.revokeDevice(id);
}

QCoro::Task<bool> AuthRepository::hasStoredSession()
{
    try {
        const std::optional<QString> stored = co_await _tokenStore.readRefreshToken();
        co_return stored.has_value();
    } catch (const std::exception&) {
        // Better to try a refresh later than to send a signed-in user to the login screen.
        co_return true;
    }
}

QCoro::Task<bool> AuthRepository::restoreSession()
{
    std::optional<QString> stored;
    try {
        stored = co_await _tokenStore.readRefreshToken();
    } catch (const std::exception&) {
        throw ApiException(storageUnavailableCode, storageUnavailableMessage);
    }
    // Has to be settled before refreshing: _performRefresh treats a missing token as a session
    // that ended and would call onSessionExpired, which is wrong for a start without any sign-in.
    if (!stored) {
        co_return false;
    }
    co_return co_await refreshSession();
}

QCoro::Task<bool> AuthRepository::refreshSession()
{
    // The lambda starts a refresh only when none is running. Two parallel requests would send the
    // same refresh token, and the later one could be refused once the first had replaced it.
    return _refresh.run([this] { return _performRefresh(); });
}

// Works in stages: read the token, ask the server, ask again if the stored token has changed, then
// save the pair, end the session or rethrow. After a suspension the object may be gone or the user
// signed out, so the order of the checks matters.
QCoro::Task<bool> AuthRepository::_performRefresh()
{
    const Lifetime::Watch alive = _lifetime.watch();
    // Taken before the first suspension, so that a sign-out at any later point shows up as a
    // difference.
    const quint64 session = _sessionGeneration;
    std::optional<QString> stored = co_await _readStoredRefreshToken();
    // alive comes first because _sessionGeneration is a member and may be read only while the
    // object exists.
    if (!alive || session != _sessionGeneration) {
        co_return false;
    }
    if (!stored) {
        logLine(QStringLiteral("no refresh token — treating the session as ended rather than "
                               "failing every request in silence."));
        co_return co_await _endSession();
    }

    QString refreshToken = *stored;
    RefreshAnswer answer = co_await requestRefresh(_api, refreshToken);
    if (alive && answer.failure && refusesTheToken(*answer.failure) &&
        session == _sessionGeneration) {
        // The other engine of this process may have used the same token a moment earlier
        // and stored the one it got back: that one is still good.
        stored = co_await _readStoredRefreshToken();
        // Example: A was sent and refused. If the store now holds B, B is sent once and its answer
        // replaces the refusal; if it still holds A, or nothing, the refusal stands.
        if (alive && stored && *stored != refreshToken) {
            refreshToken = *stored;
            RefreshAnswer retried = co_await requestRefresh(_api, refreshToken);
            answer = std::move(retried);
        }
    }
    // The answer lives in the coroutine frame, so it can be read here even though the members are
    // gone.
    if (!alive) {
        if (answer.failure) {
            throw *answer.failure;
        }
        co_return false;
    }
    if (session != _sessionGeneration) {
        // Signed out meanwhile: a new pair must not bring the session back, nor stay
        // usable on the server.
        if (answer.tokens) {
            startDetached(revokeOnServer(_api, answer.tokens->refreshToken),
                          QStringLiteral("AuthRepository"), QStringLiteral("logout revoke"));
        }
        co_return false;
    }
    if (answer.tokens) {
        co_await _save(*answer.tokens);
        // Reached only when the pair was stored; if the save throws, the streak keeps its count.
        _networkFailures = 0;
        _lastNetworkFailure.reset();
        co_return true;
    }

    const ApiException failure = *answer.failure;
    if (refusesTheToken(failure)) {
        co_return co_await _endSession();
    }
    const bool strike = co_await _countsAsNetworkStrike();
    // A failure while offline, or with the server unreachable, is passed on without being counted,
    // so a long time without a network does not sign the user out.
    if (!alive || !strike) {
        throw failure;
    }
    const QDateTime now = _clock();
    // The gap is measured from the previous counted failure, not from the first. Failures at
    // 10:00, 10:04 and 10:08 count 1, 2, 3 and end the session, though 8 minutes lie between first
    // and last. A gap of 300 s still belongs to the streak; 301 s restarts it at 1.
    const bool withinWindow =
        _lastNetworkFailure &&
        _lastNetworkFailure->secsTo(now) <=
            std::chrono::duration_cast<std::chrono::seconds>(failureStreakWindow).count();
    if (!withinWindow) {
        _networkFailures = 0;
    }
    _lastNetworkFailure = now;
    ++_networkFailures;
    if (_networkFailures < failuresThatEndTheSession) {
        throw failure;
    }
    logLine(QStringLiteral("refresh failed %1 times in a row (within %2m of each other) while "
                           "online — treating the session as dead rather than retrying forever "
                           "in silence.")
                .arg(_networkFailures)
                .arg(failureStreakWindow.count()));
    // Reset before the await in _endSession, so that the next session begins with no strikes.
    _networkFailures = 0;
    _lastNetworkFailure.reset();
    co_return co_await _endSession();
}

// Keeps two cases apart: an empty result means nothing is stored, on which _performRefresh ends
// the session, while an unreadable store throws and leaves the session alone.
QCoro::Task<std::optional<QString>> AuthRepository::_readStoredRefreshToken()
{
    try {
        std::optional<QString> stored = co_await _tokenStore.readRefreshToken();
        co_return stored;
    } catch (const std::exception& error) {
        logLine(QStringLiteral("could not read the stored session (") +
                QString::fromUtf8(error.what()) +
                QStringLiteral(") — treating as transient, not as a dead session."));
    }
    throw ApiException(storageUnavailableCode, storageUnavailableMessage);
}

// A network failure counts towards ending the session only while the machine
// is online and the server answers its health check.
QCoro::Task<bool> AuthRepository::_countsAsNetworkStrike()
{
    // A missing monitor or probe counts as a good answer, so with both null every failure that
    // reaches this point is a strike. The monitor is asked first, which spares the probe while
    // offline.
    if (_connectivity) {
        const bool online = co_await _connectivity->isOnline();
        if (!online) {
            co_return false;
        }
    }
    if (_reachability) {
        const bool reachable = co_await _reachability->isReachable();
        if (!reachable) {
            co_return false;
        }
    }
    co_return true;
}

// Always answers false, so that callers can return its result directly as "no session". The tokens
// are cleared before the callback runs.
QCoro::Task<bool> AuthRepository::_endSession()
{
    const Lifetime::Watch alive = _lifetime.watch();
    co_await _tokenStore.clear();
    if (alive && _onSessionExpired) {
        // A copy, because the callback may replace _onSessionExpired or destroy the repository
        // while it is running.
        const std::function<void()> callback = _onSessionExpired;
        callback();
    }
    co_return false;
}

QCoro::Task<void> AuthRepository::logout()
{
    const Lifetime::Watch alive = _lifetime.watch();
    const std::optional<QString> stored = co_await _tokenStore.readRefreshToken();
    alive.check();
    if (stored) {
        startDetached(revokeOnServer(_api, *stored), QStringLiteral("AuthRepository"),
                      QStringLiteral("logout revoke"));
    }
    // Comes before the tokens are cleared, so that pending sync can still work within the session.
    co_await _flushWithLimit();
    if (!alive) {
        co_return;
    }
    // From here a refresh still under way cannot save what it gets back.
    ++_sessionGeneration;
    // A refresh during the flush may have replaced the token revoked above.
    if (const std::optional<QString> newest = std::exchange(_newestRefreshToken, std::nullopt);
        newest && newest != stored) {
        // Example: A was read and revoked above, and a refresh during the flush saved B, so B is
        // revoked here. If the newest is still A, no second request is made.
        startDetached(revokeOnServer(_api, *newest), QStringLiteral("AuthRepository"),
                      QStringLiteral("logout revoke"));
    }
    // A failure is only logged, so that the local data is still cleared afterwards.
    try {
        co_await _tokenStore.clear();
    } catch (const std::exception& error) {
        logLine(QStringLiteral("clearing local tokens on logout failed: ") +
                QString::fromUtf8(error.what()));
    }
    if (!alive) {
        co_return;
    }
    co_await _clearLocalData();
}

// Neither a time-out nor an error from the hook stops the sign-out; both are only logged. With the
// default limit the time-out message reads "within 10000 ms".
QCoro::Task<void> AuthRepository::_flushWithLimit()
{
    if (!_flushPendingSync) {
        co_return;
    }
    // Named task: see core/named_task.h.
    QCoro::Task<DeadlineOutcome> flushing = waitWithDeadline(_flushPendingSync, _flushTimeout);
    const DeadlineOutcome flush = co_await std::move(flushing);
    if (!flush.finished) {
        logLine(QStringLiteral("flushing pending sync before logout failed (logging out "
                               "regardless): no result within %1 ms")
                    .arg(_flushTimeout.count()));
    } else if (flush.error) {
        logLine(QStringLiteral("flushing pending sync before logout failed (logging out "
                               "regardless): ") +
                exceptionText(flush.error));
    }
}

QCoro::Task<void> AuthRepository::_clearLocalData()
{
    if (!_clearLocalDataHook) {
        co_return;
    }
    try {
        // The copy stays in this coroutine's frame until the hook has finished. A lambda coroutine
        // reads its captures from the closure object, which must therefore outlive the await even
        // if the member is replaced.
        const AsyncHook hook = _clearLocalDataHook;
        co_await hook();
    } catch (const std::exception& error) {
        logLine(QStringLiteral("clearing local data failed: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> AuthRepository::deleteAccount(std::optional<QString> password)
{
    const Lifetime::Watch alive = _lifetime.watch();
    // The server goes first: if it refuses, the exception leaves here with the tokens and local
    // data untouched.
    co_await _api.deleteAccount(password);
    if (!alive) {
        co_return;
    }
    // Both changes come before the next suspension, so a refresh under way finds a new generation
    // and does not save its pair, and a later logout does not try to revoke a token of the deleted
    // account.
    ++_sessionGeneration;
    _newestRefreshToken.reset();
    co_await _tokenStore.clear();
    co_await _clearLocalData();
}

} // namespace ketravo
