// AuthRepository over the real HttpAuthApi and the dev server: sign-in paths
// store their tokens, a workspace switch keeps the refresh token, concurrent
// refreshes share one request, a refused refresh ends the session at once
// while network failures end it only on the third within five minutes each
// (and never offline or with the server unreachable), as do an overloaded or
// rate-limiting server and TLS trouble, keychain trouble is transient, the other
// engine's rotation of the shared token is not mistaken for a dead session,
// sign-out runs in order and within its flush limit and is not undone by a
// refresh that was under way, and account deletion clears only after the server
// confirms.

#include "api/api_error.h"
#include "api/http_reachability_probe.h"
#include "auth/auth_repository.h"
#include "auth/http_auth_api.h"
#include "auth/platform_device_identity_provider.h"
#include "auth/secure_token_store.h"
#include "await_task.h"
#include "core/detached_task.h"
#include "core/next_emission.h"
#include "dev_server_process.h"
#include "log_capture.h"
#include "memory_secure_store.h"
#include "memory_token_store.h"

#include <QJsonObject>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <memory>

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::DevServerProcess;
using ketravo::test::LogCapture;
using ketravo::test::MemorySecureStore;
using ketravo::test::MemoryTokenStore;

namespace {

// A second workspace of the demo account. The switch test expects this id back from the switch
// itself, from a later user lookup and from the workspace list.
const QString sideProjectWorkspace = QStringLiteral("2f5e8c1a-4b7d-4e21-9a3c-6d0b1e7f9a02");
// This account shares the demo password, but a login with it ends at the second-factor step
// instead of yielding tokens.
const QString totpEmail = QStringLiteral("totp@ketravo.test");

// Connectivity as the test sets it. The repository holds a plain pointer to this object, so it has
// to outlive the repository. Setting `online` does not announce a change: it is seen only when
// isOnline() is next asked.
class FixedConnectivity : public ConnectivityMonitor
{
public:
    bool online = true;

    QCoro::Task<bool> isOnline() override
    {
        const bool state = online;
        co_return state;
    }
    ChangeStream<bool>& onlineChanges() override { return _changes; }

private:
    // Starts at true and is not updated from `online`, so the two can differ during a test.
    ChangeStream<bool> _changes{true};
};

// Runs the task to its end and hands back the ApiException it threw, by value, so a test can check
// its code, status and message. Exceptions of other types pass straight through.
template <typename T> ApiException failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const ApiException& error) {
        return error;
    }
    // Reached only when nothing was thrown. It stands outside the try block, so a call that
    // wrongly succeeds surfaces as an exception instead of a made-up ApiException.
    throw std::runtime_error("the call succeeded");
}

// A finished flush, after a pause the test chooses.
QCoro::Task<void> pause(std::chrono::milliseconds duration, std::shared_ptr<bool> ended)
{
    // The timer lives in the coroutine frame and so stays alive while the coroutine is suspended.
    // The shared flag is held there as well, so it can be set even when nobody waits for the task
    // any more.
    QTimer timer;
    timer.setSingleShot(true);
    // Starting before the wait is set up loses nothing, because a timeout is delivered only once
    // control is back in the event loop.
    timer.start(duration);
    co_await nextEmission(&timer, &QTimer::timeout);
    *ended = true;
}

} // namespace

// One dev server process serves the whole class, while the client side is built anew for each
// test. The parts refer to each other by reference or raw pointer, so build() and cleanup() have
// to take them down from the repository inwards.
class AuthRepositoryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signInStoresTokensAndSwitchKeepsTheRefreshToken();
    void secondFactorStoresTokensOnlyAfterTheCode();
    void otherSignInPaths();
    void concurrentRefreshesShareOneRequest();
    void networkFailureStreak_data();
    void networkFailureStreak();
    void offlineOrUnreachableNeverEndsTheSession_data();
    void offlineOrUnreachableNeverEndsTheSession();
    void refusedOrMissingRefreshTokenEndsTheSession();
    void answersThatDoNotRefuseTheTokenCountAsStrikes_data();
    void answersThatDoNotRefuseTheTokenCountAsStrikes();
    void tlsFailureNeverEndsTheSession();
    void otherEngineRotatingTheTokenFirstKeepsTheSession();
    void lockedKeychainIsTransient();
    void logoutFlushesThenClearsInOrder();
    void logoutWinsOverARefreshUnderWay();
    void logoutWithTheServerUnreachableStopsWaitingAtTheLimit();
    void deleteAccountClearsOnlyAfterTheServerConfirms();

private:
    void build(const QString& baseUrl, std::chrono::milliseconds flushTimeout);
    // Reads the secure store directly and not through the token store, so a check sees what was
    // really written or removed.
    std::optional<QString> storedRefreshToken() const { return _secrets->entry(refreshKey); }
    // How many signed-in devices the account behind the access token has.
    std::size_t devicesSeenWith(const QString& accessToken);
    void signInDemo();

    // Has to equal the key SecureTokenStore writes under. With another key, each check that the
    // token is gone would pass without proving anything.
    static inline const QString refreshKey = QStringLiteral("ketravo.auth.refresh_token");

    std::optional<DevServerProcess> _server;
    // Shared by the token store and the device identity, and in one test by a second token store
    // that plays the other engine.
    std::shared_ptr<MemorySecureStore> _secrets;
    std::unique_ptr<SecureTokenStore> _tokens;
    std::unique_ptr<ApiClient> _client;
    std::unique_ptr<HttpAuthApi> _api;
    std::unique_ptr<PlatformDeviceIdentityProvider> _identity;
    std::unique_ptr<HttpReachabilityProbe> _probe;
    FixedConnectivity _connectivity;
    // The repository's clock. Tests move it by hand, so the five-minute window is checked without
    // waiting.
    QDateTime _now;
    std::unique_ptr<AuthRepository> _repository;
    // Counts the calls of the session-expired callback. A count also catches a session that is
    // reported as ended twice.
    int _expired = 0;
};

void AuthRepositoryTest::initTestCase()
{
    _server.emplace();
}

void AuthRepositoryTest::init()
{
    // The server process carries over from test to test, so its state is reset before each one.
    _server->control(QStringLiteral("/__test/reset"));
    _connectivity.online = true;
    _now = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
    _expired = 0;
    // Tests that need another address or a shorter flush limit call build() again and replace this
    // set.
    build(_server->baseUrl().toString(), AuthRepository::defaultFlushTimeout);
}

// Builds the whole client side for one address. A second call also replaces the secure store, so a
// session from the earlier set is gone and the test has to sign in or save tokens again.
void AuthRepositoryTest::build(const QString& baseUrl, std::chrono::milliseconds flushTimeout)
{
    // Users go before what they use: the repository refers to the API, the probe and the token
    // store, and the client refers to the token store, which is replaced only further down.
    _repository.reset();
    _probe.reset();
    _api.reset();
    _client.reset();
    _secrets = std::make_shared<MemorySecureStore>();
    _tokens = std::make_unique<SecureTokenStore>(_secrets);
    // The client and the repository get the same token store, so the access token saved at sign-in
    // is the one later requests carry.
    _client = std::make_unique<ApiClient>(AppConfig(AppEnvironment::localDev, baseUrl), *_tokens);
    _api = std::make_unique<HttpAuthApi>(*_client);
    // The fixed host name makes the device name predictable; the sign-in test looks for "test-box"
    // in the device list.
    _identity = std::make_unique<PlatformDeviceIdentityProvider>(
        _secrets, QStringLiteral("0.1.0-dev"), [] { return QStringLiteral("test-box"); });
    // The probe works through the client it is given here, so it has to be gone before that client
    // is.
    _probe = std::make_unique<HttpReachabilityProbe>(_client->plain());
    // The clock is a callback that reads `_now` at each call, so a test can move time while the
    // repository is in use.
    _repository = std::make_unique<AuthRepository>(
        *_api, *_tokens, *_identity, &_connectivity, _probe.get(), [this] { return _now; },
        flushTimeout);
    _repository->setOnSessionExpired([this] { ++_expired; });
}

void AuthRepositoryTest::cleanup()
{
    // The same order as in build(): the repository first, the token store only after the client
    // that refers to it.
    _repository.reset();
    _probe.reset();
    _api.reset();
    _client.reset();
    _tokens.reset();
    _identity.reset();
    // A sign-out revokes on the server without waiting for it; with the client
    // gone that request ends, and the event loop must run for it to wind down.
    QVERIFY(QTest::qWaitFor([] { return detachedTasksRunning() == 0; }, 5000));
    // The secure store goes last, once no detached task is running.
    _secrets.reset();
}

// Asks with a client and token store of its own that hold only the given access token, so it still
// works after a sign-out has emptied the test's store. The sign-out tests wait for an empty list,
// not for a refused call.
std::size_t AuthRepositoryTest::devicesSeenWith(const QString& accessToken)
{
    MemoryTokenStore tokens;
    tokens.updateAccessToken(accessToken, std::nullopt);
    ApiClient client(AppConfig(AppEnvironment::localDev, _server->baseUrl().toString()), tokens);
    HttpAuthApi api(client);
    return awaitTask(api.devices()).size();
}

void AuthRepositoryTest::signInDemo()
{
    const LoginOutcome outcome = awaitTask(_repository->login(
        QString::fromLatin1(DevServerProcess::demoEmail), _server->demoPassword()));
    QVERIFY(outcome.success());
}

void AuthRepositoryTest::signInStoresTokensAndSwitchKeepsTheRefreshToken()
{
    signInDemo();
    const std::optional<QString> refresh = storedRefreshToken();
    const std::optional<QString> access = _tokens->accessToken();
    QVERIFY(refresh && access);

    const std::vector<Device> devices = awaitTask(_repository->devices());
    // The server was reset before the test, so this sign-in is the only device.
    QCOMPARE(devices.size(), std::size_t(1));
    QCOMPARE(devices[0].platform, std::optional<QString>("linux"));
    QCOMPARE(devices[0].name, std::optional<QString>("test-box"));

    const std::optional<User> user = awaitTask(_repository->switchWorkspace(sideProjectWorkspace));
    QCOMPARE(user->tenant->id, sideProjectWorkspace);
    // The workspace goes with the access token: the switch brings a new one, while the refresh
    // token below stays exactly as it was.
    QVERIFY(_tokens->accessToken() != access);
    QCOMPARE(storedRefreshToken(), refresh);
    // A separate call, so the new workspace has to hold beyond the reply to the switch.
    QCOMPARE(awaitTask(_repository->currentUser()).tenant->id, sideProjectWorkspace);
    QCOMPARE(awaitTask(_repository->listWorkspaces()).current()->accountUuid, sideProjectWorkspace);
}

void AuthRepositoryTest::secondFactorStoresTokensOnlyAfterTheCode()
{
    const LoginOutcome outcome = awaitTask(_repository->login(totpEmail, _server->demoPassword()));
    QVERIFY(outcome.mfaRequired());
    // A right password alone must leave nothing in the store, or a half-finished sign-in would
    // look like a stored session.
    QVERIFY(!storedRefreshToken());
    QVERIFY(!_tokens->accessToken());

    // Asking for the code by email yields a new answer with its own token. The code is verified
    // below against that token, not against the one from the login.
    const MfaRequired byEmail =
        awaitTask(_repository->resendMfa(outcome.mfaRequired()->mfaToken, QStringLiteral("email")));
    QCOMPARE(byEmail.mfaMethod, std::optional<QString>("email"));
    // The test endpoint gives out the code that was sent, so no mailbox is needed.
    const QString code = _server->control("/__test/auth/codes", {{"email", totpEmail}})
                             .toObject()
                             .value("code")
                             .toString();
    const std::optional<User> user = awaitTask(_repository->verifyMfa(code, byEmail.mfaToken));
    QCOMPARE(user->email, totpEmail);
    QVERIFY(storedRefreshToken());
    QVERIFY(_tokens->accessToken());
}

void AuthRepositoryTest::otherSignInPaths()
{
    const QString authUrl =
        awaitTask(_repository->startOAuthAuthorizationUrl(std::nullopt, OAuthProvider::google));
    // Only the part up to the state value is compared; the value itself is left open.
    QVERIFY(authUrl.startsWith(_server->baseUrl().toString() + "/oauth/authorize?state="));

    // A code the server does not know has to fail with its error code and leave the store empty.
    const ApiException badCode = failureOf(_repository->completeOAuth(QStringLiteral("nope")));
    QCOMPARE(badCode.code(), QStringLiteral("invalid_code"));
    QVERIFY(!storedRefreshToken());

    // The token text holds an id and an address but no name, so "Rita" can only come from the
    // second argument.
    const std::optional<User> apple = awaitTask(_repository->signInWithApple(
        QStringLiteral("apple-dev:repo-1:repo@example.com"), QStringLiteral("Rita"), std::nullopt));
    QCOMPARE(apple->name, std::optional<QString>("Rita"));
    QVERIFY(storedRefreshToken());

    const SsoCheckResult sso = awaitTask(_repository->ssoCheck(QStringLiteral("x@example.org")));
    QVERIFY(!sso.ssoAvailable);
}

// Two refreshes at once must both succeed with a single request, because a refresh token can be
// used only once.
void AuthRepositoryTest::concurrentRefreshesShareOneRequest()
{
    signInDemo();
    // Holds the first refresh long enough for the second call to arrive while it runs.
    _server->control("/__test/faults",
                     {{"path_prefix", "/api/v1/auth/refresh"}, {"delay_ms", 300}});
    // A QCoro task runs at the call until it first has to wait, so the first refresh is already
    // under way when the second is asked for.
    QCoro::Task<bool> first = _repository->refreshSession();
    QCoro::Task<bool> second = _repository->refreshSession();
    // A second request would have sent the already-used refresh token and been refused.
    QVERIFY(awaitTask(std::move(first)));
    QVERIFY(awaitTask(std::move(second)));
    QCOMPARE(_expired, 0);

    // The slot empties: the next call refreshes again with the rotated token.
    const std::optional<QString> rotated = storedRefreshToken();
    QVERIFY(awaitTask(_repository->refreshSession()));
    QVERIFY(storedRefreshToken() != rotated);
}

void AuthRepositoryTest::networkFailureStreak_data()
{
    // The gap between the second and third failure. The first two are a minute apart in each row.
    QTest::addColumn<int>("secondsBeforeThird");
    QTest::addColumn<bool>("ends");
    QTest::newRow("one minute apart") << 60 << true;
    // The window runs from the previous failure, not from the first, and includes its end.
    // Failures at 0, 60 and 360 seconds end the session, although the third comes 360 seconds
    // after the first.
    QTest::newRow("exactly five minutes") << 300 << true;
    // Here the failures come at 0, 60 and 420 seconds. The last gap is 360 seconds, more than 300,
    // so the third counts as the first of a new streak.
    QTest::newRow("six minutes before the third") << 360 << false;
}

// Six closed connections at two per failure make exactly three failures, so in the six-minute row
// the fourth refresh gets a real answer. The health path keeps answering, which sets this case
// apart from an unreachable server.
void AuthRepositoryTest::networkFailureStreak()
{
    QFETCH(int, secondsBeforeThird);
    QFETCH(bool, ends);
    signInDemo();
    const std::optional<QString> refresh = storedRefreshToken();
    // The network layer resends once when a connection closes unanswered: two closes per failure.
    _server->control("/__test/faults",
                     {{"path_prefix", "/api/v1/auth/refresh"}, {"close", true}, {"count", 6}});
    LogCapture log;

    // A failure that keeps the session is thrown to the caller; a plain false is the answer for a
    // session that has ended.
    QCOMPARE(failureOf(_repository->refreshSession()).code(), QStringLiteral("network"));
    _now = _now.addSecs(60);
    QCOMPARE(failureOf(_repository->refreshSession()).code(), QStringLiteral("network"));
    _now = _now.addSecs(secondsBeforeThird);
    if (ends) {
        // The ending failure returns false instead of throwing, reports the end once and clears
        // both tokens.
        QCOMPARE(awaitTask(_repository->refreshSession()), false);
        QCOMPARE(_expired, 1);
        QVERIFY(!storedRefreshToken());
        QVERIFY(!_tokens->accessToken());
        QVERIFY(log.contains(QStringLiteral(
            "[AuthRepository] refresh failed 3 times in a row (within 5m of each other) while "
            "online — treating the session as dead rather than retrying forever in silence.")));
    } else {
        QCOMPARE(failureOf(_repository->refreshSession()).code(), QStringLiteral("network"));
        QCOMPARE(_expired, 0);
        // The failures must not have touched the stored token, or the successful refresh below
        // could not work.
        QCOMPARE(storedRefreshToken(), refresh);
        // The third failure opened a new streak; one success later clears it.
        QVERIFY(awaitTask(_repository->refreshSession()));
    }
}

void AuthRepositoryTest::offlineOrUnreachableNeverEndsTheSession_data()
{
    QTest::addColumn<bool>("offline");
    QTest::newRow("offline") << true;
    QTest::newRow("server unreachable") << false;
}

// Four failures a minute apart would end the session at the third if they counted as strikes.
// Eight closes cover them at two per attempt.
void AuthRepositoryTest::offlineOrUnreachableNeverEndsTheSession()
{
    QFETCH(bool, offline);
    signInDemo();
    const std::optional<QString> refresh = storedRefreshToken();
    _server->control("/__test/faults",
                     {{"path_prefix", "/api/v1/auth/refresh"}, {"close", true}, {"count", 8}});
    if (offline) {
        // The closes on the refresh path stay in force, so the requests really fail and only the
        // connectivity answer differs.
        _connectivity.online = false;
    } else {
        // With the health path closed as well, the probe gets no answer either, and the failures
        // say nothing about the session.
        _server->control("/__test/faults",
                         {{"path_prefix", "/health"}, {"close", true}, {"count", 8}});
    }
    for (int attempt = 0; attempt < 4; ++attempt) {
        QCOMPARE(failureOf(_repository->refreshSession()).code(), QStringLiteral("network"));
        _now = _now.addSecs(60);
    }
    QCOMPARE(_expired, 0);
    QCOMPARE(storedRefreshToken(), refresh);
}

void AuthRepositoryTest::refusedOrMissingRefreshTokenEndsTheSession()
{
    // Saved straight into the token store, so the server is shown a refresh token it never issued.
    awaitTask(_tokens->save(AuthTokens{"access", "not-a-refresh-token", std::nullopt}));
    // Only the presence of a token counts here, not whether the server would accept it.
    QVERIFY(awaitTask(_repository->hasStoredSession()));
    // A refusal needs no streak: the first one ends the session and clears both tokens.
    QCOMPARE(awaitTask(_repository->refreshSession()), false);
    QCOMPARE(_expired, 1);
    QVERIFY(!storedRefreshToken());
    QVERIFY(!_tokens->accessToken());

    LogCapture log;
    // The store is empty by now. A refresh without a token counts as an ended session too, so the
    // callback fires a second time.
    QCOMPARE(awaitTask(_repository->refreshSession()), false);
    QCOMPARE(_expired, 2);
    QVERIFY(log.contains(QStringLiteral("[AuthRepository] no refresh token — treating the session "
                                        "as ended rather than failing every request in silence.")));

    // Restoring with nothing stored is an ordinary "no session": it returns false and leaves the
    // count at 2.
    QCOMPARE(awaitTask(_repository->restoreSession()), false);
    QCOMPARE(_expired, 2);
    QVERIFY(!awaitTask(_repository->hasStoredSession()));
}

void AuthRepositoryTest::answersThatDoNotRefuseTheTokenCountAsStrikes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("code");
    // Which failure in a row ends the session: 3 for answers that say nothing about the token, 1
    // for answers that refuse it.
    QTest::addColumn<int>("failuresThatEnd");
    QTest::newRow("server error") << 500 << QStringLiteral("envelope")
                                  << QStringLiteral("internal_error") << 3;
    // The page carries no error code, so the column is empty and the fault rule gets no code at
    // all.
    QTest::newRow("overloaded, proxy page") << 503 << QStringLiteral("html") << QString() << 3;
    // 408 and 429 lie in the same status range as the refusals below, yet they count only as
    // strikes, so the range alone does not decide.
    QTest::newRow("request time-out")
        << 408 << QStringLiteral("envelope") << QStringLiteral("request_timeout") << 3;
    QTest::newRow("rate limited") << 429 << QStringLiteral("envelope")
                                  << QStringLiteral("rate_limited") << 3;
    QTest::newRow("token refused")
        << 401 << QStringLiteral("envelope") << QStringLiteral("invalid_token") << 1;
    // A 400 ends the session at once, just as the 401 does.
    QTest::newRow("request refused")
        << 400 << QStringLiteral("envelope") << QStringLiteral("validation_error") << 1;
}

void AuthRepositoryTest::answersThatDoNotRefuseTheTokenCountAsStrikes()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, code);
    QFETCH(int, failuresThatEnd);
    signInDemo();
    // The rule serves as many bad answers as it takes to end the session, so the last refresh
    // below uses up the last of them.
    QJsonObject rule{{"path_prefix", "/api/v1/auth/refresh"},
                     {"status", status},
                     {"body", body},
                     {"count", failuresThatEnd}};
    if (!code.isEmpty()) {
        rule.insert(QStringLiteral("code"), code);
    }
    _server->control("/__test/faults", rule);

    // With 3 this runs twice and leaves the third failure for the check after the loop; with 1 it
    // does not run at all.
    for (int failure = 1; failure < failuresThatEnd; ++failure) {
        // The earlier failures are thrown with the server's status and keep the stored token.
        QCOMPARE(failureOf(_repository->refreshSession()).status(), std::optional<int>(status));
        QCOMPARE(_expired, 0);
        QVERIFY(storedRefreshToken());
        _now = _now.addSecs(60);
    }
    QCOMPARE(awaitTask(_repository->refreshSession()), false);
    QCOMPARE(_expired, 1);
    QVERIFY(!storedRefreshToken());
}

void AuthRepositoryTest::tlsFailureNeverEndsTheSession()
{
    // Speaking TLS to a plain HTTP server fails the handshake, as a captive portal does.
    build(QStringLiteral("https://127.0.0.1:%1").arg(_server->port()),
          AuthRepository::defaultFlushTimeout);
    // The rebuilt store is empty and no sign-in can succeed at this address, so tokens are put in
    // by hand. Their text does not matter, since no request gets past the handshake.
    awaitTask(_tokens->save(AuthTokens{"access", "refresh", std::nullopt}));
    // One attempt more than a streak needs, each a minute after the last, so counted failures
    // would have ended the session.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ApiException failure = failureOf(_repository->refreshSession());
        // No status means that no HTTP answer arrived. The text of the failure is shown if the
        // check fails.
        QVERIFY2(!failure.status(), qPrintable(failure.toString()));
        _now = _now.addSecs(60);
    }
    QCOMPARE(_expired, 0);
    QCOMPARE(storedRefreshToken(), std::optional<QString>("refresh"));
}

void AuthRepositoryTest::otherEngineRotatingTheTokenFirstKeepsTheSession()
{
    // Both repositories start from the one refresh token this sign-in stores.
    signInDemo();
    // The other engine of this process: its own repository and token store over the
    // same keychain entry.
    SecureTokenStore otherTokens(_secrets);
    // The second repository shares the API, identity and probe of the first, but has a token store
    // of its own. It can learn of the first one's rotation only through the common secure store.
    AuthRepository other(*_api, otherTokens, *_identity, &_connectivity, _probe.get(),
                         [this] { return _now; });
    int otherExpired = 0;
    other.setOnSessionExpired([&otherExpired] { ++otherExpired; });
    // Both refresh with the same token; the second to reach the server is answered
    // well after the first, whose new token is stored by then.
    _server->control("/__test/faults",
                     {{"path_prefix", "/api/v1/auth/refresh"}, {"delay_ms", 100}});
    _server->control("/__test/faults",
                     {{"path_prefix", "/api/v1/auth/refresh"}, {"delay_ms", 700}});
    // Both refreshes start before either is awaited, so both send the token from the sign-in.
    QCoro::Task<bool> mine = _repository->refreshSession();
    QCoro::Task<bool> theirs = other.refreshSession();

    QVERIFY(awaitTask(std::move(mine)));
    // The later request carries a token that has been replaced meanwhile. The newer token in the
    // store shows that the session lives on, so this call succeeds as well.
    QVERIFY(awaitTask(std::move(theirs)));
    // The sum covers both repositories, whichever of the two was refused.
    QCOMPARE(_expired + otherExpired, 0);
    QVERIFY(storedRefreshToken());
    // The token left in the store has to be the live one; a further refresh proves that.
    QVERIFY(awaitTask(_repository->refreshSession()));
}

void AuthRepositoryTest::lockedKeychainIsTransient()
{
    signInDemo();
    const std::optional<QString> refresh = storedRefreshToken();
    _secrets->setLocked(true);
    // A token that cannot be read is not a missing one: the refresh throws, where an empty store
    // would return false and report the session as ended.
    QCOMPARE(failureOf(_repository->refreshSession()).code(),
             QStringLiteral("local_storage_unavailable"));
    const ApiException restore = failureOf(_repository->restoreSession());
    QCOMPARE(restore.code(), QStringLiteral("local_storage_unavailable"));
    QCOMPARE(restore.message(), QStringLiteral("Could not read the stored session right now."));
    // While the store is locked nobody can tell whether a token is there, and the answer leans
    // towards a stored session.
    QVERIFY(awaitTask(_repository->hasStoredSession()));
    QCOMPARE(_expired, 0);

    _secrets->setLocked(false);
    QCOMPARE(storedRefreshToken(), refresh);
    // Once unlocked, the untouched token restores the session without a new sign-in.
    QVERIFY(awaitTask(_repository->restoreSession()));
}

void AuthRepositoryTest::logoutFlushesThenClearsInOrder()
{
    // An account of its own keeps other sign-ins out of the device count at the end.
    const QString email = QStringLiteral("repo-logout@ketravo.test");
    _server->control("/__test/auth/users", {{"email", email}, {"password", "logout-password"}});
    QVERIFY(awaitTask(_repository->login(email, QStringLiteral("logout-password"))).success());
    // Copied before the sign-out clears it, because the device count at the end still needs it.
    const QString access = *_tokens->accessToken();
    QStringList steps;
    // The flush pushes with the access token while the revoke of the refresh token runs.
    _repository->setFlushPendingSync([this, &steps]() -> QCoro::Task<void> {
        steps << (_tokens->accessToken() ? "flush with token" : "flush without token");
        // An ordinary request to the server shows that the access token still works while the
        // flush runs.
        co_await _repository->currentUser();
        // Noted only after the request has returned, so its place before the clearing step shows
        // that the sign-out waited for the flush.
        steps << "pushed";
    });
    _repository->setClearLocalData([this, &steps]() -> QCoro::Task<void> {
        // One remaining token is enough to count as too early: both have to be gone before local
        // data is cleared.
        steps << (storedRefreshToken() || _tokens->accessToken() ? "clear before tokens"
                                                                 : "clear after tokens");
        co_return;
    });
    awaitTask(_repository->logout());
    QCOMPARE(steps, QStringList({"flush with token", "pushed", "clear after tokens"}));
    QVERIFY(!storedRefreshToken());
    // A sign-out the user asked for is not reported as an expired session.
    QCOMPARE(_expired, 0);
    // The revoke runs on its own; the server signs the device out.
    QTRY_COMPARE_WITH_TIMEOUT(devicesSeenWith(access), std::size_t(0), 10000);
}

void AuthRepositoryTest::logoutWinsOverARefreshUnderWay()
{
    const QString email = QStringLiteral("repo-racer@ketravo.test");
    _server->control("/__test/auth/users", {{"email", email}, {"password", "racer-password"}});
    QVERIFY(awaitTask(_repository->login(email, QStringLiteral("racer-password"))).success());
    const QString access = *_tokens->accessToken();
    // The server rotates the token after the sign-out has ended here, but before the
    // sign-out's revoke reaches it: that revoke names a token already replaced.
    _server->control("/__test/faults",
                     {{"path_prefix", "/api/v1/auth/refresh"}, {"delay_ms", 300}});
    // With 300 ms on the refresh and 1000 ms on the revoke, the sign-out finishes first, then the
    // refresh is answered, and only then is the revoke handled.
    _server->control("/__test/faults",
                     {{"path_prefix", "/api/v1/auth/logout"}, {"delay_ms", 1000}});
    QCoro::Task<bool> refreshing = _repository->refreshSession();
    // Returns without waiting for the refresh that is still under way.
    awaitTask(_repository->logout());

    // The server did answer with new tokens, but the sign-out came first: they are not stored, the
    // call returns false and no expiry is reported.
    QCOMPARE(awaitTask(std::move(refreshing)), false);
    QCOMPARE(_expired, 0);
    QVERIFY(!storedRefreshToken());
    QVERIFY(!_tokens->accessToken());
    QCOMPARE(awaitTask(_repository->restoreSession()), false);
    // The pair the late answer brought was revoked too: the device is signed out.
    QTRY_COMPARE_WITH_TIMEOUT(devicesSeenWith(access), std::size_t(0), 10000);
}

void AuthRepositoryTest::logoutWithTheServerUnreachableStopsWaitingAtTheLimit()
{
    // Listening briefly and closing again yields a port where nothing answers, so connections to
    // it are refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    build(QStringLiteral("http://127.0.0.1:%1").arg(port), std::chrono::milliseconds(200));
    // No sign-in is possible here, so tokens are saved by hand to give the sign-out something to
    // revoke and clear.
    awaitTask(_tokens->save(AuthTokens{"access", "refresh", std::nullopt}));

    // A drain that cannot reach the server takes far longer than the limit.
    const auto flushEnded = std::make_shared<bool>(false);
    // The flush takes 2000 ms against a limit of 200 ms. The flag is shared because the pause goes
    // on after the sign-out has stopped waiting for it.
    _repository->setFlushPendingSync(
        [flushEnded] { return pause(std::chrono::milliseconds(2000), flushEnded); });
    bool cleared = false;
    _repository->setClearLocalData([&cleared]() -> QCoro::Task<void> {
        cleared = true;
        co_return;
    });
    LogCapture log;
    awaitTask(_repository->logout());
    // The flush is still running here, so the sign-out really stopped at its limit and went on to
    // clear everything.
    QVERIFY(!*flushEnded);
    QVERIFY(cleared);
    QVERIFY(!storedRefreshToken());
    QVERIFY(!_tokens->accessToken());
    QVERIFY(log.contains(QStringLiteral("[AuthRepository] flushing pending sync before logout "
                                        "failed (logging out regardless): ")));
    // The revoke is not awaited by the sign-out, so its log line may come later.
    QTRY_VERIFY(log.contains(QStringLiteral("[AuthRepository] logout revoke failed (ignored): ")));
    // Waits for the abandoned pause, so that it does not run on into the next test. It also shows
    // that the flush was left to finish and not cut off.
    QTRY_VERIFY_WITH_TIMEOUT(*flushEnded, 5000);
}

void AuthRepositoryTest::deleteAccountClearsOnlyAfterTheServerConfirms()
{
    const QString email = QStringLiteral("repo-leaver@ketravo.test");
    _server->control("/__test/auth/users", {{"email", email}, {"password", "leaver-password"}});
    QVERIFY(awaitTask(_repository->login(email, QStringLiteral("leaver-password"))).success());
    int flushes = 0;
    int clears = 0;
    _repository->setFlushPendingSync([&flushes]() -> QCoro::Task<void> {
        ++flushes;
        co_return;
    });
    _repository->setClearLocalData([&clears]() -> QCoro::Task<void> {
        ++clears;
        co_return;
    });

    // Without the password the server refuses, and tokens and local data have to stay as they
    // were.
    QCOMPARE(failureOf(_repository->deleteAccount(std::nullopt)).code(),
             QStringLiteral("password_required"));
    QVERIFY(storedRefreshToken());
    QCOMPARE(clears, 0);

    awaitTask(_repository->deleteAccount(QStringLiteral("leaver-password")));
    QVERIFY(!storedRefreshToken());
    QVERIFY(!_tokens->accessToken());
    QCOMPARE(clears, 1);
    // Unlike a sign-out, deleting the account does not push pending changes first.
    QCOMPARE(flushes, 0);
    QCOMPARE(_expired, 0);
}

// Provides an event loop for network and timers without needing a display.
QTEST_GUILESS_MAIN(AuthRepositoryTest)
#include "test_auth_repository.moc"
