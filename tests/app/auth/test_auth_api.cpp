// HttpAuthApi against the dev server: password sign-in with and without a
// second factor (wrong, expired and replaced codes, resend and switch to
// e-mail), refresh rotation and logout, SSO check, the OAuth round trip over
// the server's own sign-in page, Apple sign-in with the server's test token
// format, workspaces and the switch that keeps the refresh token, devices and
// revocation, and account deletion with its password rules. Every refusal
// reaches the caller as ApiException with the server's code.

#include "api/api_error.h"
#include "auth/http_auth_api.h"
#include "await_task.h"
#include "dev_server_process.h"
#include "memory_token_store.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>
#include <functional>
#include <memory>

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::DevServerProcess;
using ketravo::test::MemoryTokenStore;

namespace {

// The redirect address the server accepts in these tests; oauthCancelAndBadCodes() shows an https
// address being refused.
const QString redirectUri = QStringLiteral("ketravo://auth/callback");
// Ids the server has to know after a reset. The demo account belongs to the first two workspaces
// and not to the third, which the switch test relies on.
const QString demoWorkspace = QStringLiteral("2f5e8c1a-4b7d-4e21-9a3c-6d0b1e7f9a01");
const QString sideProjectWorkspace = QStringLiteral("2f5e8c1a-4b7d-4e21-9a3c-6d0b1e7f9a02");
const QString acmeWorkspace = QStringLiteral("2f5e8c1a-4b7d-4e21-9a3c-6d0b1e7f9a03");
// An account of the server with an authenticator code as its second factor; the tests sign in to
// it with the demo password.
const QString totpEmail = QStringLiteral("totp@ketravo.test");

// The ApiException a call ends with; fails the test when it succeeds or throws anything else.
template <typename T> ApiException failureOf(QCoro::Task<T> task)
{
    // Other exception types pass through untouched, so a broken connection or a bug isn't mistaken
    // for a refusal by the server.
    try {
        awaitTask(std::move(task));
    } catch (const ApiException& error) {
        return error;
    }
    // The QTest macros leave a function with a plain return, which doesn't fit one that has a
    // result, so the helper throws instead.
    throw std::runtime_error("the call succeeded");
}

// What fetch() saw of one HTTP answer. The status stays 0 when no HTTP answer arrived, and
// location is empty without a Location header, so callers check the status first.
struct PageAnswer
{
    int status = 0;
    QByteArray body;
    QUrl location;
};

} // namespace

// Runs every test against one server process. The server's state is reset and the client objects
// are rebuilt around each test, so a test has to create the accounts and sessions it needs beyond
// the server's own data.
class AuthApiTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void passwordSignInGivesTokensAndTheAccount();
    void wrongPasswordIsRefused();
    void secondFactorNeedsTheRightCode();
    void expiredCodeIsRefusedAndResendSwitchesToEmail();
    void resendReplacesTheChallenge();
    void refreshRotatesAndLogoutEndsTheSession();
    void ssoCheckByDomain_data();
    void ssoCheckByDomain();
    void oauthRoundTripThroughTheSignInPage();
    void oauthCancelAndBadCodes();
    void oauthForAWorkspaceJoinsIt();
    void appleSignInWithTheTestToken();
    void workspacesAndSwitchKeepingTheRefreshToken();
    void devicesAreListedAndRevoked();
    void deleteAccountAsksForThePassword();
    void deleteAccountWithoutPasswordForSingleSignOnAccounts();

private:
    LoginSuccess signIn(const QString& email, const QString& password);
    QString codeFor(const QString& email) const;
    void createUser(const QJsonObject& user) const;
    PageAnswer fetch(const QUrl& url, const std::optional<QUrlQuery>& form = std::nullopt);
    QUrl completeSignInPage(const QString& authUrl, const QString& email);
    // One fixed password for every visit to the page, so a second sign-in with the same address
    // presents the same one.
    static constexpr const char* signInPagePassword = "page-password";

    // Optional so that the process starts in initTestCase() and not when the test object is
    // constructed.
    std::optional<DevServerProcess> _server;
    // Sent with the sign-ins as the installation's identity. init() doesn't touch it, so a test
    // that assigns it changes it for the tests after it as well.
    DeviceIdentity _identity{"device-1", QStringLiteral("test-box"), "linux", "0.1.0-dev"};
    // This and the next two build on each other: the client is made from the store and the API
    // from the client. Declared in this order, they are also destroyed from the API down.
    std::unique_ptr<MemoryTokenStore> _tokens;
    std::unique_ptr<ApiClient> _client;
    std::unique_ptr<HttpAuthApi> _api;
};

void AuthApiTest::initTestCase()
{
    // One process serves the whole run; init() takes care of separating the tests.
    _server.emplace();
}

void AuthApiTest::init()
{
    // The server outlives the single test, so its state is reset before the new client sends
    // anything. Accounts made with createUser() therefore belong in the test body.
    _server->control(QStringLiteral("/__test/reset"));
    // A new store keeps an access token recorded by an earlier test out of this one.
    _tokens = std::make_unique<MemoryTokenStore>();
    _client = std::make_unique<ApiClient>(
        AppConfig(AppEnvironment::localDev, _server->baseUrl().toString()), *_tokens);
    _api = std::make_unique<HttpAuthApi>(*_client);
}

// Takes the objects down in the reverse order of init(), so none is left with a reference to
// something already destroyed. Qt Test calls this after a failed test too.
void AuthApiTest::cleanup()
{
    _api.reset();
    _client.reset();
    _tokens.reset();
}

// Signs in with _identity and puts the access token into the store, which is what lets later calls
// such as me() and devices() run as this user. The refresh token is not stored; tests take it from
// the result.
LoginSuccess AuthApiTest::signIn(const QString& email, const QString& password)
{
    const LoginOutcome outcome =
        awaitTask(_api->token(LoginRequest::withDevice(_identity, email, password)));
    // An account with a second factor has no tokens yet at this point. Throwing stops the test
    // here; those tests call token() themselves.
    if (!outcome.success()) {
        throw std::runtime_error("the sign-in asked for a second factor");
    }
    const LoginSuccess success = *outcome.success();
    _tokens->updateAccessToken(success.tokens.accessToken, success.tokens.expiry);
    return success;
}

// Asks the server's test endpoint for the code belonging to the address, in place of a mailbox,
// phone or authenticator app. An answer without a code gives an empty string. After a resend it
// has to be called again, since the new challenge has its own code.
QString AuthApiTest::codeFor(const QString& email) const
{
    return _server->control(QStringLiteral("/__test/auth/codes"), {{"email", email}})
        .toObject()
        .value(QStringLiteral("code"))
        .toString();
}

// Adds an account through the server's test endpoint. The fields are the server's own JSON names,
// such as "mfa_method" and "phone" for an account with codes by SMS.
void AuthApiTest::createUser(const QJsonObject& user) const
{
    _server->control(QStringLiteral("/__test/auth/users"), user);
}

// Plays the browser for one request: POST when a form is given, GET otherwise. It blocks in a
// local event loop until the reply has finished.
PageAnswer AuthApiTest::fetch(const QUrl& url, const std::optional<QUrlQuery>& form)
{
    // Declared before the reply so that it is destroyed after it. The manager is the reply's
    // parent and would otherwise delete it first, leaving the unique_ptr to delete it again.
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // A stalled transfer is aborted after 15 seconds, which also ends the reply, so the loop below
    // can't hang on a silent server.
    request.setTransferTimeout(15000);
    std::unique_ptr<QNetworkReply> reply;
    if (form) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply.reset(network.post(request, form->toString(QUrl::FullyEncoded).toUtf8()));
    } else {
        reply.reset(network.get(request));
    }
    // The reply needs a running event loop to finish, so connecting after the request has been
    // sent doesn't miss the signal.
    QEventLoop loop;
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
            QUrl(QString::fromUtf8(reply->rawHeader("Location")))};
}

// Opens the sign-in page of the authorisation address and continues as the
// e-mail address with signInPagePassword (a new address gets an account with
// it); the address the page redirects to.
QUrl AuthApiTest::completeSignInPage(const QString& authUrl, const QString& email)
{
    const QUrl url(authUrl);
    const PageAnswer page = fetch(url);
    // Checking the page first separates a start address that doesn't work from a refused form.
    if (page.status != 200 || !page.body.contains("<form")) {
        throw std::runtime_error("the sign-in page did not show its form");
    }
    QUrlQuery form;
    // The state ties the form to the request begun by startOAuth(), and it is known here only from
    // the authorisation address.
    form.addQueryItem(QStringLiteral("state"), QUrlQuery(url).queryItemValue("state"));
    form.addQueryItem(QStringLiteral("email"), email);
    form.addQueryItem(QStringLiteral("password"), QString::fromLatin1(signInPagePassword));
    form.addQueryItem(QStringLiteral("action"), QStringLiteral("continue"));
    // The form goes to the page's own address without its query: a page at /page?state=x is
    // answered by a POST to /page with state=x in the body.
    const PageAnswer answer = fetch(QUrl(url.toString(QUrl::RemoveQuery)), form);
    if (answer.status != 302) {
        throw std::runtime_error("the sign-in page did not redirect");
    }
    return answer.location;
}

void AuthApiTest::passwordSignInGivesTokensAndTheAccount()
{
    // Taken before the call to give the expiry a lower bound. With a call sent at 10:00:00,
    // answered at 10:00:01 and checked at 10:00:02, an expiry of 11:00:01 lies between 11:00:00
    // and 11:00:02. This avoids comparing with an exact time.
    const QDateTime before = QDateTime::currentDateTime();
    const LoginSuccess success =
        signIn(QString::fromLatin1(DevServerProcess::demoEmail), _server->demoPassword());
    QVERIFY(!success.tokens.accessToken.isEmpty());
    QVERIFY(!success.tokens.refreshToken.isEmpty());
    QVERIFY(success.tokens.expiry >= before.addSecs(3600));
    QVERIFY(success.tokens.expiry <= QDateTime::currentDateTime().addSecs(3600));
    QCOMPARE(success.user->email, QString::fromLatin1(DevServerProcess::demoEmail));
    QCOMPARE(success.user->displayName(), QStringLiteral("Demo User"));

    const User me = awaitTask(_api->me());
    QCOMPARE(me.id, success.user->id);
    // A password sign-in doesn't choose a workspace, so the account has no tenant until
    // switchWorkspace() is called.
    QVERIFY(!me.tenant);

    // The sign-in itself registered this device, with the name and platform of _identity.
    const std::vector<Device> devices = awaitTask(_api->devices());
    QCOMPARE(devices.size(), std::size_t(1));
    QCOMPARE(devices[0].name, std::optional<QString>("test-box"));
    QCOMPARE(devices[0].platform, std::optional<QString>("linux"));
    QVERIFY(devices[0].isCurrent);
    QVERIFY(devices[0].lastSeenAt);
}

void AuthApiTest::wrongPasswordIsRefused()
{
    const ApiException wrong = failureOf(_api->token(LoginRequest::withDevice(
        _identity, QString::fromLatin1(DevServerProcess::demoEmail), QStringLiteral("nope"))));
    QCOMPARE(wrong.code(), QStringLiteral("invalid_credentials"));
    QCOMPARE(wrong.status(), std::optional(401));
    QVERIFY(wrong.isAuthFailure());

    // An unknown address with a valid password gets the same code as a wrong password, so the
    // answer doesn't reveal which addresses have accounts.
    const ApiException unknown = failureOf(_api->token(LoginRequest::withDevice(
        _identity, QStringLiteral("nobody@ketravo.test"), _server->demoPassword())));
    QCOMPARE(unknown.code(), QStringLiteral("invalid_credentials"));
}

void AuthApiTest::secondFactorNeedsTheRightCode()
{
    const LoginOutcome outcome = awaitTask(
        _api->token(LoginRequest::withDevice(_identity, totpEmail, _server->demoPassword())));
    QVERIFY(outcome.mfaRequired());
    const MfaRequired challenge = *outcome.mfaRequired();
    QCOMPARE(challenge.mfaMethod, std::optional<QString>("totp"));
    // No hint, since an authenticator app makes the code itself and there is no address or number
    // to show.
    QVERIFY(!challenge.mfaHint);

    const QString code = codeFor(totpEmail);
    QCOMPARE(code.size(), 6);
    // The wrong code must differ from the real one, which could happen to be 000000; in that case
    // 111111 is sent.
    const QString wrongCode = code == QStringLiteral("000000") ? "111111" : "000000";
    const ApiException wrong =
        failureOf(_api->verifyMfa(challenge.mfaToken, wrongCode, _identity.deviceId,
                                  _identity.deviceName, _identity.platform, _identity.appVersion));
    QCOMPARE(wrong.code(), QStringLiteral("invalid_code"));

    // The same challenge token is used again: one wrong code doesn't end the challenge.
    const LoginSuccess success =
        awaitTask(_api->verifyMfa(challenge.mfaToken, code, _identity.deviceId,
                                  _identity.deviceName, _identity.platform, _identity.appVersion));
    QCOMPARE(success.user->email, totpEmail);
    QVERIFY(!success.tokens.refreshToken.isEmpty());

    // A successful check uses the challenge up, so even the right code is now refused, and the
    // refusal names the token, not the code.
    const ApiException used =
        failureOf(_api->verifyMfa(challenge.mfaToken, code, _identity.deviceId,
                                  _identity.deviceName, _identity.platform, _identity.appVersion));
    QCOMPARE(used.code(), QStringLiteral("invalid_mfa_token"));
}

void AuthApiTest::expiredCodeIsRefusedAndResendSwitchesToEmail()
{
    const LoginOutcome outcome = awaitTask(
        _api->token(LoginRequest::withDevice(_identity, totpEmail, _server->demoPassword())));
    const QString token = outcome.mfaRequired()->mfaToken;
    // Read before the codes are expired, so the refusal below comes from the code's age and not
    // from a wrong value.
    const QString code = codeFor(totpEmail);
    _server->control(QStringLiteral("/__test/auth/expire-codes"));
    const ApiException expired =
        failureOf(_api->verifyMfa(token, code, _identity.deviceId, _identity.deviceName,
                                  _identity.platform, _identity.appVersion));
    QCOMPARE(expired.code(), QStringLiteral("code_expired"));

    // Without a method the resend keeps the current one, and an authenticator app has nothing to
    // send again. Neither this refusal nor the next ends the challenge, as the switch to e-mail
    // with the same token shows.
    const ApiException noResend = failureOf(_api->resendMfa(token, std::nullopt));
    QCOMPARE(noResend.code(), QStringLiteral("resend_unavailable"));
    const ApiException noSms = failureOf(_api->resendMfa(token, QStringLiteral("sms")));
    QCOMPARE(noSms.code(), QStringLiteral("invalid_method"));

    const MfaRequired byEmail = awaitTask(_api->resendMfa(token, QStringLiteral("email")));
    QCOMPARE(byEmail.mfaMethod, std::optional<QString>("email"));
    QCOMPARE(byEmail.mfaHint,
             std::optional<QString>(QStringLiteral("t\u2022\u2022\u2022@ketravo.test")));
    QVERIFY(byEmail.mfaToken != token);
    // The code is fetched anew here, because it has to belong to the e-mail challenge and not to
    // the expired one.
    const LoginSuccess success =
        awaitTask(_api->verifyMfa(byEmail.mfaToken, codeFor(totpEmail), _identity.deviceId,
                                  _identity.deviceName, _identity.platform, _identity.appVersion));
    QCOMPARE(success.user->email, totpEmail);
}

void AuthApiTest::resendReplacesTheChallenge()
{
    const QString email = QStringLiteral("sms@ketravo.test");
    // A phone number is needed for the SMS method, and its last two digits return in the hint.
    createUser({{"email", email},
                {"password", "sms-password"},
                {"mfa_method", "sms"},
                {"phone", "+44 7700 900142"}});
    const LoginOutcome outcome = awaitTask(
        _api->token(LoginRequest::withDevice(_identity, email, QStringLiteral("sms-password"))));
    const MfaRequired first = *outcome.mfaRequired();
    QCOMPARE(first.mfaMethod, std::optional<QString>("sms"));
    // Four bullets, a space and the last two digits of the phone number, here 42.
    QCOMPARE(first.mfaHint, std::optional<QString>(QStringLiteral("\u2022\u2022\u2022\u2022 42")));
    // Has to be read before the resend, while the first challenge is still the current one.
    const QString firstCode = codeFor(email);

    const MfaRequired second = awaitTask(_api->resendMfa(first.mfaToken, std::nullopt));
    QCOMPARE(second.mfaMethod, std::optional<QString>("sms"));
    // The old token is sent with the code that belonged to it, so the refusal can only be about
    // the replaced challenge. That is why the error is invalid_mfa_token and not invalid_code.
    const ApiException old =
        failureOf(_api->verifyMfa(first.mfaToken, firstCode, _identity.deviceId,
                                  _identity.deviceName, _identity.platform, _identity.appVersion));
    QCOMPARE(old.code(), QStringLiteral("invalid_mfa_token"));
    const LoginSuccess success =
        awaitTask(_api->verifyMfa(second.mfaToken, codeFor(email), _identity.deviceId,
                                  _identity.deviceName, _identity.platform, _identity.appVersion));
    QCOMPARE(success.user->email, email);
}

void AuthApiTest::refreshRotatesAndLogoutEndsTheSession()
{
    const LoginSuccess session =
        signIn(QString::fromLatin1(DevServerProcess::demoEmail), _server->demoPassword());
    // Each refresh token works once: the answer brings a new one, and using the old one again is
    // refused below with 401.
    const AuthTokens rotated = awaitTask(_api->refresh(session.tokens.refreshToken));
    QVERIFY(rotated.refreshToken != session.tokens.refreshToken);
    QVERIFY(rotated.accessToken != session.tokens.accessToken);
    QVERIFY(rotated.expiry);
    const ApiException reused = failureOf(_api->refresh(session.tokens.refreshToken));
    QCOMPARE(reused.code(), QStringLiteral("invalid_token"));
    QCOMPARE(reused.status(), std::optional(401));

    // Makes the calls below run with the rotated access token, so me() also proves that this token
    // is accepted.
    _tokens->updateAccessToken(rotated.accessToken, rotated.expiry);
    awaitTask(_api->me());
    awaitTask(_api->logout(rotated.refreshToken));
    QCOMPARE(failureOf(_api->refresh(rotated.refreshToken)).code(),
             QStringLiteral("invalid_token"));
    // The access token lives on until it expires, so a last sync can still push;
    // the signed-out device is no longer listed.
    QCOMPARE(awaitTask(_api->me()).id, session.user->id);
    // Empty although the session had a device: logout took it off the list, while the access token
    // used for this call is still valid.
    QVERIFY(awaitTask(_api->devices()).empty());
    // Signing out twice is not an error.
    awaitTask(_api->logout(rotated.refreshToken));
}

void AuthApiTest::ssoCheckByDomain_data()
{
    // Column names and types have to match the QFETCH lines of ssoCheckByDomain(), since Qt Test
    // looks the values up by name at run time.
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("required");
    QTest::addColumn<std::optional<OAuthProvider>>("provider");
    QTest::addColumn<std::optional<QString>>("account");
    QTest::newRow("unknown domain") << "someone@example.org" << false << false
                                    << std::optional<OAuthProvider>() << std::optional<QString>();
    // The capital letters check that the domain is compared without regard to case. This domain
    // makes single sign-on compulsory and names both the provider and the workspace.
    QTest::newRow("required") << "bob@ACME.ketravo.test" << true << true
                              << std::optional(OAuthProvider::microsoft)
                              << std::optional(acmeWorkspace);
    // Here single sign-on is available but not required, so the two flags are tested apart from
    // each other.
    QTest::newRow("offered") << "eve@globex.ketravo.test" << true << false
                             << std::optional(OAuthProvider::google)
                             << std::optional<QString>("2f5e8c1a-4b7d-4e21-9a3c-6d0b1e7f9a04");
    // Text without an @ is answered like an unknown domain and doesn't raise an error.
    QTest::newRow("no domain") << "nobody" << false << false << std::optional<OAuthProvider>()
                               << std::optional<QString>();
}

void AuthApiTest::ssoCheckByDomain()
{
    QFETCH(QString, email);
    QFETCH(bool, available);
    QFETCH(bool, required);
    QFETCH(std::optional<OAuthProvider>, provider);
    QFETCH(std::optional<QString>, account);
    // Runs once per row, with init() before each. An address without single sign-on is a normal
    // result with empty provider and account, not an ApiException.
    const SsoCheckResult result = awaitTask(_api->ssoCheck(email));
    QCOMPARE(result.ssoAvailable, available);
    QCOMPARE(result.requireSso, required);
    QCOMPARE(result.provider, provider);
    QCOMPARE(result.accountUuid, account);
}

void AuthApiTest::oauthRoundTripThroughTheSignInPage()
{
    const OAuthStartResponse start =
        awaitTask(_api->startOAuth(std::nullopt, OAuthProvider::google, redirectUri));
    // The page is the dev server's own, so the round trip needs no real provider even though
    // Google is named.
    QVERIFY2(start.authUrl.startsWith(_server->baseUrl().toString()), qPrintable(start.authUrl));

    const QUrl callback = completeSignInPage(start.authUrl, QStringLiteral("oauth@example.com"));
    QCOMPARE(callback.scheme(), QStringLiteral("ketravo"));
    // Without its query the callback must be exactly the address passed to startOAuth(); the code
    // and state are added as query values.
    QCOMPARE(callback.toString(QUrl::RemoveQuery), redirectUri);
    const QUrlQuery query(callback);
    // The state has to come back unchanged, as it is how an app matches a callback to the request
    // it started.
    QCOMPARE(query.queryItemValue("state"), QUrlQuery(QUrl(start.authUrl)).queryItemValue("state"));
    const QString code = query.queryItemValue(QStringLiteral("code"));
    QVERIFY(!code.isEmpty());

    const LoginSuccess success = awaitTask(_api->completeOAuth(
        code, _identity.deviceId, _identity.deviceName, _identity.platform, _identity.appVersion));
    QCOMPARE(success.user->email, QStringLiteral("oauth@example.com"));
    QCOMPARE(success.user->name, std::optional<QString>("oauth"));

    // The code can be exchanged once; the second attempt fails although the code itself was
    // genuine.
    const ApiException reused = failureOf(_api->completeOAuth(
        code, _identity.deviceId, _identity.deviceName, _identity.platform, _identity.appVersion));
    QCOMPARE(reused.code(), QStringLiteral("invalid_code"));

    // The same address signs in to the same account.
    const OAuthStartResponse again =
        awaitTask(_api->startOAuth(std::nullopt, OAuthProvider::microsoft, redirectUri));
    const QUrl second = completeSignInPage(again.authUrl, QStringLiteral("oauth@example.com"));
    const LoginSuccess same = awaitTask(
        _api->completeOAuth(QUrlQuery(second).queryItemValue("code"), _identity.deviceId,
                            _identity.deviceName, _identity.platform, _identity.appVersion));
    QCOMPARE(same.user->id, success.user->id);
}

void AuthApiTest::oauthCancelAndBadCodes()
{
    const OAuthStartResponse start =
        awaitTask(_api->startOAuth(std::nullopt, OAuthProvider::sso, redirectUri));
    const QUrl url(start.authUrl);
    // Built by hand because completeSignInPage() always continues. Cancelling sends just the state
    // and the action, with no e-mail address or password.
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("state"), QUrlQuery(url).queryItemValue("state"));
    form.addQueryItem(QStringLiteral("action"), QStringLiteral("cancel"));
    const PageAnswer cancelled = fetch(QUrl(url.toString(QUrl::RemoveQuery)), form);
    QCOMPARE(cancelled.status, 302);
    // Cancelling still redirects to the app, but with an error in place of the code, so the caller
    // has to look for both.
    QVERIFY(!QUrlQuery(cancelled.location).hasQueryItem(QStringLiteral("code")));
    QCOMPARE(QUrlQuery(cancelled.location).queryItemValue("error"),
             QStringLiteral("access_denied"));
    // The request is used up: its page is gone.
    QCOMPARE(fetch(url).status, 400);

    const ApiException badCode = failureOf(
        _api->completeOAuth(QStringLiteral("not-a-code"), _identity.deviceId, _identity.deviceName,
                            _identity.platform, _identity.appVersion));
    QCOMPARE(badCode.code(), QStringLiteral("invalid_code"));
    // A bad code is a 400 and not a 401, unlike wrong credentials or a dead refresh token.
    QCOMPARE(badCode.status(), std::optional(400));

    // Refused by startOAuth() already, so no sign-in page is ever handed out for a redirect
    // address outside the app.
    const ApiException foreign = failureOf(_api->startOAuth(
        std::nullopt, OAuthProvider::google, QStringLiteral("https://elsewhere.example/cb")));
    QCOMPARE(foreign.code(), QStringLiteral("invalid_redirect_uri"));
    const ApiException unknownWorkspace = failureOf(
        _api->startOAuth(QStringLiteral("no-such-workspace"), OAuthProvider::sso, redirectUri));
    QCOMPARE(unknownWorkspace.code(), QStringLiteral("workspace_not_found"));
}

void AuthApiTest::oauthForAWorkspaceJoinsIt()
{
    // Passing a workspace id is what makes the sign-in join it; the other OAuth tests pass none.
    const OAuthStartResponse start =
        awaitTask(_api->startOAuth(acmeWorkspace, OAuthProvider::microsoft, redirectUri));
    const QUrl callback =
        completeSignInPage(start.authUrl, QStringLiteral("bob@acme.ketravo.test"));
    const LoginSuccess success = awaitTask(
        _api->completeOAuth(QUrlQuery(callback).queryItemValue("code"), _identity.deviceId,
                            _identity.deviceName, _identity.platform, _identity.appVersion));
    // signIn() isn't involved here, so the test stores the access token itself before it calls
    // listWorkspaces().
    _tokens->updateAccessToken(success.tokens.accessToken, std::nullopt);
    const WorkspacesResult workspaces = awaitTask(_api->listWorkspaces());
    QCOMPARE(workspaces.workspaces.size(), std::size_t(1));
    QCOMPARE(workspaces.workspaces[0].accountUuid, acmeWorkspace);
    // Joining through sign-in gives the plain user role, not admin.
    QCOMPARE(workspaces.workspaces[0].role, WorkspaceRole::user);
}

void AuthApiTest::appleSignInWithTheTestToken()
{
    const QString token = QStringLiteral("apple-dev:001234.abcd:ada@example.com");
    const LoginSuccess first = awaitTask(
        _api->appleSignIn(token, QStringLiteral("Ada"), QStringLiteral("Lovelace"),
                          _identity.deviceName, _identity.platform, _identity.appVersion));
    QCOMPARE(first.user->email, QStringLiteral("ada@example.com"));
    // First and last name arrive separately and are joined with a space.
    QCOMPARE(first.user->name, std::optional<QString>("Ada Lovelace"));
    // Later sign-ins carry no name and find the same account by its subject.
    const LoginSuccess again = awaitTask(_api->appleSignIn(
        token, std::nullopt, std::nullopt, std::nullopt, _identity.platform, _identity.appVersion));
    QCOMPARE(again.user->id, first.user->id);

    // Has the look of a real token but not the test prefix, and the dev server refuses it.
    const ApiException forged = failureOf(
        _api->appleSignIn(QStringLiteral("eyJhbGciOi.forged.token"), std::nullopt, std::nullopt,
                          std::nullopt, _identity.platform, _identity.appVersion));
    QCOMPARE(forged.code(), QStringLiteral("invalid_identity_token"));
}

void AuthApiTest::workspacesAndSwitchKeepingTheRefreshToken()
{
    const LoginSuccess session =
        signIn(QString::fromLatin1(DevServerProcess::demoEmail), _server->demoPassword());
    const WorkspacesResult before = awaitTask(_api->listWorkspaces());
    QCOMPARE(before.workspaces.size(), std::size_t(2));
    // Membership alone doesn't make a workspace current; that takes a switch, as checked further
    // down.
    QVERIFY(!before.current());
    // The checks below go by position, so they also fix the order of the list: the demo workspace
    // first, then the side project.
    QCOMPARE(before.workspaces[0].accountUuid, demoWorkspace);
    QCOMPARE(before.workspaces[0].role, WorkspaceRole::admin);
    QCOMPARE(before.workspaces[1].role, WorkspaceRole::user);
    for (const Workspace& workspace : before.workspaces) {
        QVERIFY(workspace.hasApp(QStringLiteral("notes")));
    }
    QVERIFY(before.workspaces[0].hasApp(QStringLiteral("tasks")));

    const SwitchWorkspaceResult switched = awaitTask(_api->switchWorkspace(sideProjectWorkspace));
    QVERIFY(switched.accessToken != session.tokens.accessToken);
    QVERIFY(switched.expiry);
    QCOMPARE(switched.user->tenant->id, sideProjectWorkspace);
    QCOMPARE(switched.user->tenant->name, QStringLiteral("Side Project"));

    // The chosen workspace goes with the new access token. Without storing it, the next call would
    // still run with the old token from before the switch.
    _tokens->updateAccessToken(switched.accessToken, switched.expiry);
    QCOMPARE(awaitTask(_api->listWorkspaces()).current()->accountUuid, sideProjectWorkspace);

    // The refresh token of the sign-in still works and keeps the workspace.
    const AuthTokens refreshed = awaitTask(_api->refresh(session.tokens.refreshToken));
    _tokens->updateAccessToken(refreshed.accessToken, refreshed.expiry);
    QCOMPARE(awaitTask(_api->me()).tenant->id, sideProjectWorkspace);

    // Acme exists but the demo account isn't in it, which gives 403 and not_a_member; an id that
    // doesn't exist gives workspace_not_found.
    const ApiException notMember = failureOf(_api->switchWorkspace(acmeWorkspace));
    QCOMPARE(notMember.code(), QStringLiteral("not_a_member"));
    QCOMPARE(notMember.status(), std::optional(403));
    QCOMPARE(failureOf(_api->switchWorkspace(QStringLiteral("nope"))).code(),
             QStringLiteral("workspace_not_found"));
}

void AuthApiTest::devicesAreListedAndRevoked()
{
    const QString email = QStringLiteral("devices@ketravo.test");
    const QString password = QStringLiteral("devices-password");
    // An account of its own, so the device counts below come from this test's sign-ins alone.
    createUser({{"email", email}, {"password", password}});
    // signIn() reads _identity, so changing it between calls plays sign-ins from different
    // installations.
    _identity = DeviceIdentity{"laptop", QStringLiteral("Laptop"), "linux", "0.1.0-dev"};
    const LoginSuccess laptop = signIn(email, password);
    _identity = DeviceIdentity{"desktop", std::nullopt, "linux", "0.1.0-dev"};
    signIn(email, password);
    // Signing in again on the same installation reuses its device.
    signIn(email, password);

    // Three sign-ins leave two devices, since the desktop signed in twice. The call runs with the
    // token of the last sign-in, so the desktop is the current device.
    const std::vector<Device> devices = awaitTask(_api->devices());
    QCOMPARE(devices.size(), std::size_t(2));
    // The laptop is found by its name, which is unambiguous here because the desktop was
    // registered without one.
    const auto laptopEntry = std::find_if(devices.begin(), devices.end(), [](const Device& d) {
        return d.name == std::optional<QString>("Laptop");
    });
    QVERIFY(laptopEntry != devices.end());
    QVERIFY(!laptopEntry->isCurrent);
    // Together with the check above, exactly one current device means it is the desktop.
    QCOMPARE(
        std::count_if(devices.begin(), devices.end(), [](const Device& d) { return d.isCurrent; }),
        1);

    // Revoking takes the laptop off the list and also ends its session: the refresh token from its
    // sign-in is refused afterwards.
    awaitTask(_api->revokeDevice(laptopEntry->id));
    QCOMPARE(awaitTask(_api->devices()).size(), std::size_t(1));
    QCOMPARE(failureOf(_api->refresh(laptop.tokens.refreshToken)).code(),
             QStringLiteral("invalid_token"));

    const ApiException unknown = failureOf(_api->revokeDevice(QStringLiteral("abc")));
    QCOMPARE(unknown.status(), std::optional(404));
    QCOMPARE(unknown.message(), QStringLiteral("No device with this id."));
}

void AuthApiTest::deleteAccountAsksForThePassword()
{
    const QString email = QStringLiteral("leaving@ketravo.test");
    createUser({{"email", email}, {"password", "leaving-password"}});
    const LoginSuccess session = signIn(email, QStringLiteral("leaving-password"));

    // A missing password and a wrong one have different codes, so a caller can tell when to ask
    // for the password and when to report a mistake. Both are 403, while a dead session gives 401.
    const ApiException required = failureOf(_api->deleteAccount(std::nullopt));
    QCOMPARE(required.code(), QStringLiteral("password_required"));
    QCOMPARE(required.status(), std::optional(403));
    const ApiException wrong = failureOf(_api->deleteAccount(QStringLiteral("guess")));
    QCOMPARE(wrong.code(), QStringLiteral("invalid_password"));
    QCOMPARE(wrong.status(), std::optional(403));
    // The refused attempts must leave the account and the session as they were.
    QCOMPARE(awaitTask(_api->me()).email, email);

    awaitTask(_api->deleteAccount(QStringLiteral("leaving-password")));
    // A deleted account answers like one that never existed, with the same code as a wrong
    // password. Its refresh token ends with it.
    QCOMPARE(failureOf(_api->token(LoginRequest::withDevice(_identity, email,
                                                            QStringLiteral("leaving-password"))))
                 .code(),
             QStringLiteral("invalid_credentials"));
    QCOMPARE(failureOf(_api->refresh(session.tokens.refreshToken)).code(),
             QStringLiteral("invalid_token"));
}

void AuthApiTest::deleteAccountWithoutPasswordForSingleSignOnAccounts()
{
    // Signing in with Apple creates an account without a password, so there is none that the
    // server could ask for.
    const LoginSuccess session = awaitTask(
        _api->appleSignIn(QStringLiteral("apple-dev:leaver:leaver@example.com"), std::nullopt,
                          std::nullopt, std::nullopt, _identity.platform, _identity.appVersion));
    _tokens->updateAccessToken(session.tokens.accessToken, std::nullopt);
    awaitTask(_api->deleteAccount(std::nullopt));
    // Unlike after logout, where the access token lives on until it expires, deleting the account
    // ends it at once.
    QCOMPARE(failureOf(_api->me()).code(), QStringLiteral("invalid_token"));
}

// The guiless variant creates a QCoreApplication, which is enough for the network and the event
// loops and needs no display.
QTEST_GUILESS_MAIN(AuthApiTest)
#include "test_auth_api.moc"
