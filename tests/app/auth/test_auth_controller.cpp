// AuthController over the real AuthRepository, HttpAuthApi and dev server, with
// stand-ins only for what this machine cannot do: the fingerprint reader, the
// Apple ID sheet and the browser. The browser stand-in loads the dev server's
// sign-in page and submits its form like a user would, then hands back the
// ketravo:// address of the redirect.
//
// Covered: the start-up decision and the background restore (offline and a
// locked keychain keep the user working), password sign-in with and without a
// second factor, the workspace check after sign-in, session expiry by status,
// the enrollment offer until the user decides, the lock screen, Apple sign-in,
// signing out, the single-sign-on check, and OAuth end to end including
// cancellation and one flow for concurrent sign-ins.

#include "api/api_client.h"
#include "api/api_error.h"
#include "auth/auth_controller.h"
#include "auth/auth_repository.h"
#include "auth/biometric_preference_store.h"
#include "auth/http_auth_api.h"
#include "auth/oauth_coordinator.h"
#include "auth/platform_device_identity_provider.h"
#include "auth/secure_token_store.h"
#include "await_task.h"
#include "core/detached_task.h"
#include "dev_server_process.h"
#include "log_capture.h"
#include "memory_secure_store.h"
#include "spin_until.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>
#include <gumbo.h>
#include <memory>

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::DevServerProcess;
using ketravo::test::LogCapture;
using ketravo::test::MemorySecureStore;
using ketravo::test::spinUntil;

namespace {

// Both ids must be workspaces the dev server knows by itself, since createUser only refers to them
// and creates none. workspaceCheckAfterSignIn expects their names to be "Ketravo Demo" for this
// one and "Side Project" for the other.
const QString demoWorkspace = QStringLiteral("2f5e8c1a-4b7d-4e21-9a3c-6d0b1e7f9a01");
const QString sideProjectWorkspace = QStringLiteral("2f5e8c1a-4b7d-4e21-9a3c-6d0b1e7f9a02");
const QString totpEmail = QStringLiteral("totp@ketravo.test");
// createUser and DevServerBrowser have to agree on this value, or the browser sign-in to an
// existing account would be refused. sessionCycleLogsNoSecret also searches the log for it, so it
// must stay distinctive enough not to turn up in a log line by chance.
const QString password = QStringLiteral("controller-password");
// This key and the refresh token key below must match what the stores under test use, because the
// tests read and write the keychain entries directly, past those stores.
const QString preferenceKey = QStringLiteral("ketravo.biometric.unlock.enabled");
const QString refreshKey = QStringLiteral("ketravo.auth.refresh_token");
// oauthCancelled compares the whole message, so the dash and the final full stop count as well.
const QString oauthCancelledError =
    QStringLiteral("Login failed: OAuthCancelled — OAuth flow was cancelled or timed out.");

// The controller keeps working on this one object for a whole test, so a test can change the
// fields between two steps and the next question gets the new answer. None of the methods waits
// for anything.
class FakeBiometrics : public BiometricAuthenticator
{
public:
    bool available = true;
    BiometricKind enrolled = BiometricKind::face;
    bool answer = true;
    // Prompts are collected in order, which lets lockScreen check their number as well as their
    // text.
    QStringList reasons;

    QCoro::Task<bool> isAvailable() override
    {
        const bool result = available;
        co_return result;
    }
    QCoro::Task<BiometricKind> kind() override
    {
        // Without a usable reader the kind is none, whatever enrolled says. A test therefore needs
        // to switch off just the one flag to get a consistent machine without biometrics.
        const BiometricKind result = available ? enrolled : BiometricKind::none;
        co_return result;
    }
    QCoro::Task<bool> authenticate(QString reason) override
    {
        // The prompt is recorded before the answer is given, so a refused prompt is in the list
        // too.
        reasons << reason;
        const bool result = answer;
        co_return result;
    }
};

class FakeApple : public AppleAuthenticator
{
public:
    // An empty value stands for a sheet the user dismissed; a filled one is handed over unchanged,
    // including a token the server will refuse.
    std::optional<AppleCredential> credential;

    QCoro::Task<std::optional<AppleCredential>> authenticate() override
    {
        const std::optional<AppleCredential> result = credential;
        co_return result;
    }
};

class RecordingConnectivity : public ConnectivityMonitor
{
public:
    bool online = true;
    // backgroundRestore waits for this counter to rise, as nothing else visible tells it that the
    // failed refresh has been dealt with.
    int asked = 0;

    QCoro::Task<bool> isOnline() override
    {
        ++asked;
        const bool result = online;
        co_return result;
    }
    ChangeStream<bool>& onlineChanges() override { return _changes; }

private:
    // Setting online does not announce anything here; a test that needs a change event would have
    // to send it through this stream itself.
    ChangeStream<bool> _changes{true};
};

// What the dev server's sign-in page offers to submit.
struct SignInForm
{
    // Kept as written in the page, so it may be relative. The browser resolves it against the
    // address of the page.
    QString action;
    QList<std::pair<QString, QString>> hiddenFields;
    QString emailField;
    QString passwordField;
    QList<std::pair<QString, QString>> buttons;
};

// Walks the tree depth first and collects what it meets into one form. It does not check that an
// input lies inside the form element, and a second form, e-mail or password field would replace
// the first, so it suits a page with a single sign-in form.
void readForm(const GumboNode* node, SignInForm& form)
{
    // The node's content is a union, so v.element may be read for an element only. Text and
    // comments have no children to visit either.
    if (node->type != GUMBO_NODE_ELEMENT) {
        return;
    }
    const GumboElement& element = node->v.element;
    // A missing attribute gives a null string, which compares unequal to every type tested below
    // and so drops the input.
    const auto attribute = [&element](const char* name) {
        const GumboAttribute* found = gumbo_get_attribute(&element.attributes, name);
        return found ? QString::fromUtf8(found->value) : QString();
    };
    if (element.tag == GUMBO_TAG_FORM) {
        form.action = attribute("action");
    } else if (element.tag == GUMBO_TAG_INPUT && attribute("type") == QLatin1String("hidden")) {
        form.hiddenFields.append({attribute("name"), attribute("value")});
    } else if (element.tag == GUMBO_TAG_INPUT && attribute("type") == QLatin1String("email")) {
        form.emailField = attribute("name");
    } else if (element.tag == GUMBO_TAG_INPUT && attribute("type") == QLatin1String("password")) {
        form.passwordField = attribute("name");
    } else if (element.tag == GUMBO_TAG_BUTTON) {
        // Every button is kept here, and the browser later picks the one that was pressed.
        form.buttons.append({attribute("name"), attribute("value")});
    }
    for (unsigned int i = 0; i < element.children.length; ++i) {
        readForm(static_cast<const GumboNode*>(element.children.data[i]), form);
    }
}

SignInForm parseSignInPage(const QByteArray& html)
{
    // The parse tree can point into the page's bytes, so html must stay alive until the tree is
    // destroyed. The form holds its own QString copies and can be returned afterwards.
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.constData(),
                                                   static_cast<size_t>(html.size()));
    SignInForm form;
    readForm(output->root, form);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return form;
}

// Plays the user in the browser: on the dev server's sign-in page, enters the
// e-mail address and the password and presses "Continue" (or "Cancel"), and
// returns where the server redirected to. Can also close the window or return a fixed address.
class DevServerBrowser : public WebAuthenticator
{
public:
    enum class Behaviour
    {
        signIn,
        pressCancel,
        closeWindow,
        returnFixedUrl,
    };

    // init sets this back to signIn before each test, so a test changes it only when the user
    // should do something else.
    Behaviour behaviour = Behaviour::signIn;
    QString email;
    // The accounts these tests make share one password; a new address gets an
    // account with it.
    QString accountPassword = password;
    // Used with returnFixedUrl only, where it is returned without any request to the server.
    QUrl fixedUrl;
    int opened = 0;

    QCoro::Task<QUrl> authenticate(QUrl url) override
    {
        // Counted before the behaviour is looked at, so a window that is closed at once still
        // counts as opened.
        ++opened;
        if (behaviour == Behaviour::closeWindow) {
            // A closed window is reported as an exception, not as an empty address.
            // concurrentOAuthSignInsRunOneFlow expects the coordinator to turn this into
            // OAuthCancelled.
            throw std::runtime_error("the sign-in window was closed");
        }
        if (behaviour == Behaviour::returnFixedUrl) {
            const QUrl fixed = fixedUrl;
            co_return fixed;
        }
        // The reply belongs to the caller. It is awaited first and then released with deleteLater,
        // which leaves it valid for the reads below, because the deletion waits for the event
        // loop.
        QNetworkReply* page = _network.get(QNetworkRequest(url));
        co_await page;
        page->deleteLater();
        if (page->error() != QNetworkReply::NoError) {
            throw std::runtime_error("the sign-in page did not load: " +
                                     page->errorString().toStdString());
        }
        const QByteArray html = page->readAll();
        const SignInForm form = parseSignInPage(html);

        QUrlQuery fields;
        // The hidden fields must go back unchanged, as they are the page's own way of carrying
        // data from its first request to the submit.
        for (const auto& [name, value] : form.hiddenFields) {
            fields.addQueryItem(name, value);
        }
        fields.addQueryItem(form.emailField, email);
        fields.addQueryItem(form.passwordField, accountPassword);
        const QString pressed =
            behaviour == Behaviour::signIn ? QStringLiteral("continue") : QStringLiteral("cancel");
        // As in a real browser, only the pressed button is part of the submitted form. That is how
        // the server tells "continue" from "cancel", since both send the same fields otherwise.
        for (const auto& [name, value] : form.buttons) {
            if (value == pressed) {
                fields.addQueryItem(name, value);
            }
        }
        QNetworkRequest submit(url.resolved(QUrl(form.action)));
        submit.setHeader(QNetworkRequest::ContentTypeHeader,
                         QStringLiteral("application/x-www-form-urlencoded"));
        // The redirect leads to the app's own scheme, which the network layer cannot load. Its
        // address is the result wanted here, so it must be read from the answer and not followed.
        submit.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                            QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* answer = _network.post(submit, fields.toString(QUrl::FullyEncoded).toUtf8());
        co_await answer;
        answer->deleteLater();
        // A page shown again with an error, say for a wrong password, comes with another status.
        // Without this check the missing Location header would yield an empty address, and the
        // failure would look like a cancelled sign-in.
        if (answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 302) {
            throw std::runtime_error("the sign-in form was not accepted");
        }
        // Strict parsing keeps a malformed address from being silently repaired, so a badly
        // encoded redirect shows up in the test.
        const QUrl redirect(QString::fromUtf8(answer->rawHeader("Location")), QUrl::StrictMode);
        co_return redirect;
    }

private:
    QNetworkAccessManager _network;
};

} // namespace

// The test data table stores the behaviour in a QVariant, which needs the type declared. The macro
// specialises a Qt template and therefore has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(DevServerBrowser::Behaviour)

class AuthControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startUpDecision_data();
    void startUpDecision();
    void backgroundRestore_data();
    void backgroundRestore();
    void restoreOutlivesTheController();
    void passwordSignIn_data();
    void passwordSignIn();
    void secondFactor();
    void cancelMfaClearsTheErrorButNotItsCode();
    void challengeOperationsNeedAChallenge_data();
    void challengeOperationsNeedAChallenge();
    void workspaceCheckAfterSignIn_data();
    void workspaceCheckAfterSignIn();
    void pickedWorkspaceStaysCurrent();
    void retryWorkspaceCheck();
    void sessionExpiry_data();
    void sessionExpiry();
    void enrollmentOfferedUntilDecided_data();
    void enrollmentOfferedUntilDecided();
    void lockScreen_data();
    void lockScreen();
    void appleSignIn_data();
    void appleSignIn();
    void logoutForgetsTheSession();
    void deleteAccountNeedsThePassword();
    void ssoCheckFailuresAreOnlyLogged();
    void oauthSignIn_data();
    void oauthSignIn();
    void oauthCancelled_data();
    void oauthCancelled();
    void concurrentOAuthSignInsRunOneFlow();
    void sessionCycleLogsNoSecret();

private:
    // A fresh app process over the same keychain: everything but the secrets is rebuilt.
    void restart();
    // Also called by restart, so it has to cope with a stack that is not built yet; resetting an
    // empty pointer does nothing.
    void tearDownStack();
    // An address no earlier test used: accounts outlive the dev server's reset.
    QString freshEmail(const QString& name)
    {
        return name + QString::number(++_accounts) + "@ketravo.test";
    }
    // An empty workspace list makes an account that belongs nowhere, which is how the tests reach
    // workspaceUnavailable. An empty name leaves the name out of the request.
    void createUser(const QString& email, const QStringList& workspaces,
                    const QString& name = QString());
    // The rule names the requests by the start of their path and says what happens to them: an
    // error answer, a delay or a closed connection. Add it after the set-up steps that need the
    // same path to work.
    void addFault(const QJsonObject& rule) { _server->control("/__test/faults", rule); }
    // Signs in through the controller and leaves the outcome to the caller, because it may end at
    // the picker, at a second factor or in an error.
    void signIn(const QString& email);
    // Leaves a stored session behind, as a previous run of the app would.
    void storeSessionOf(const QString& email);
    QString codeFor(const QString& email) const;
    // Looks into the keychain itself and not at the repository's state, so it proves what a later
    // start of the app would find.
    bool refreshTokenStored() const { return _secrets->entry(refreshKey).has_value(); }
    AuthController& controller() { return *_controller; }

    // Optional because the server is started in initTestCase, not when the test object is built.
    // One process then serves all tests.
    std::optional<DevServerProcess> _server;
    // Shared by the token store, the identity provider and the preference store. It is the one
    // thing restart keeps, which makes a restart look like a new run on the same machine.
    std::shared_ptr<MemorySecureStore> _secrets;
    FakeBiometrics _biometrics;
    FakeApple _apple;
    DevServerBrowser _browser;
    RecordingConnectivity _connectivity;

    // The members from here on are declared in the order they are built, each one relying on some
    // above it. Members are destroyed in reverse order, so even without cleanup the controller
    // would go first and the token store last.
    std::unique_ptr<SecureTokenStore> _tokens;
    std::unique_ptr<ApiClient> _client;
    std::unique_ptr<HttpAuthApi> _api;
    std::unique_ptr<PlatformDeviceIdentityProvider> _identity;
    std::unique_ptr<AuthRepository> _repository;
    std::unique_ptr<SecureBiometricPreferenceStore> _preference;
    std::unique_ptr<OAuthCoordinator> _oauth;
    std::unique_ptr<AuthController> _controller;
    // Must not be set back in init: the server still knows the accounts of earlier tests, and a
    // repeated address would meet an old account.
    int _accounts = 0;
};

void AuthControllerTest::initTestCase()
{
    _server.emplace();
}

void AuthControllerTest::init()
{
    _server->control(QStringLiteral("/__test/reset"));
    _secrets = std::make_shared<MemorySecureStore>();
    // Replacing the contents also empties the list of recorded prompts. The object stays at the
    // same address.
    _biometrics = FakeBiometrics();
    _apple.credential.reset();
    // The browser owns a network manager and cannot be assigned as a whole, so its fields are set
    // one by one. The e-mail and the fixed address keep their old values; a test that uses them
    // sets them first.
    _browser.behaviour = DevServerBrowser::Behaviour::signIn;
    _browser.opened = 0;
    _connectivity.online = true;
    _connectivity.asked = 0;
    // Comes last, since the stack is built on the keychain created above.
    restart();
}

void AuthControllerTest::cleanup()
{
    // The stack goes first: the wait below relies on the client being gone, which ends requests
    // that are still open.
    tearDownStack();
    // A sign-out revokes on the server without waiting for it; with the client
    // gone that request ends, and the event loop must run for it to wind down.
    QVERIFY(QTest::qWaitFor([] { return detachedTasksRunning() == 0; }, 5000));
    // Released only after the detached tasks have ended, so that the next test's fresh keychain
    // cannot be mixed up with work left over from this one.
    _secrets.reset();
}

void AuthControllerTest::tearDownStack()
{
    // Reverse order of building. The controller uses the repository, the repository uses the API
    // and the token store, and so on down; any other order would leave an object with a reference
    // to something already destroyed.
    _controller.reset();
    _oauth.reset();
    _preference.reset();
    _repository.reset();
    _identity.reset();
    _api.reset();
    _client.reset();
    _tokens.reset();
}

void AuthControllerTest::restart()
{
    // The old stack has to be gone completely before the first assignment. Otherwise replacing the
    // token store would destroy the old one while the old client still referred to it.
    tearDownStack();
    _tokens = std::make_unique<SecureTokenStore>(_secrets);
    _client = std::make_unique<ApiClient>(
        AppConfig(AppEnvironment::localDev, _server->baseUrl().toString()), *_tokens);
    _api = std::make_unique<HttpAuthApi>(*_client);
    // Version and device name are fixed, so the tests do not depend on the machine they run on.
    _identity = std::make_unique<PlatformDeviceIdentityProvider>(
        _secrets, QStringLiteral("0.1.0-dev"), [] { return QStringLiteral("test-box"); });
    _repository = std::make_unique<AuthRepository>(*_api, *_tokens, *_identity, &_connectivity);
    // Client and repository need each other: the repository sends its requests through the client,
    // and the client asks the repository for new tokens. The constructors can cover only one
    // direction, so the other is added here, once the repository exists.
    _client->setRefreshSession([this] { return _repository->refreshSession(); });
    _preference = std::make_unique<SecureBiometricPreferenceStore>(_secrets);
    _oauth = std::make_unique<OAuthCoordinator>(*_repository, _browser);
    // The new controller has not decided anything yet; its status is unknown until the test runs
    // bootstrap.
    _controller =
        std::make_unique<AuthController>(*_repository, *_oauth, _apple, _biometrics, *_preference);
}

void AuthControllerTest::createUser(const QString& email, const QStringList& workspaces,
                                    const QString& name)
{
    QJsonArray memberships;
    // Each id becomes an object of its own: one workspace gives [{"account_uuid": "..."}], and no
    // workspace gives an empty array.
    for (const QString& workspace : workspaces) {
        memberships.append(QJsonObject{{"account_uuid", workspace}});
    }
    QJsonObject body{{"email", email}, {"password", password}, {"workspaces", memberships}};
    // Left out rather than sent empty, so the server does not receive an empty name as if it were
    // chosen.
    if (!name.isEmpty()) {
        body.insert("name", name);
    }
    _server->control(QStringLiteral("/__test/auth/users"), body);
}

void AuthControllerTest::signIn(const QString& email)
{
    awaitTask(controller().login(email, password));
}

void AuthControllerTest::storeSessionOf(const QString& email)
{
    // Signs in through the repository, so no controller takes part and no workspace check runs.
    // The check returns from this helper only; a failure is recorded, but the calling test goes
    // on.
    QVERIFY(awaitTask(_repository->login(email, password)).success());
    // Drops the session held in memory, so what follows can rely on the keychain alone. References
    // to the old controller or repository are invalid after this.
    restart();
}

// Second-factor sign-in, picker, a refresh after the tokens expired and the
// sign-out: no password, one-time code, challenge token or session token may
// reach a log line on the way.
void AuthControllerTest::sessionCycleLogsNoSecret()
{
    const QString email = freshEmail(QStringLiteral("secrets"));
    // Sent directly because createUser has no parameter for a second factor. Two workspaces are
    // needed to pass through the picker later.
    _server->control(
        QStringLiteral("/__test/auth/users"),
        {{"email", email},
         {"password", password},
         {"mfa_method", "totp"},
         {"workspaces", QJsonArray{QJsonObject{{"account_uuid", demoWorkspace}},
                                   QJsonObject{{"account_uuid", sideProjectWorkspace}}}}});
    LogCapture log;
    QStringList secrets{password};
    // Called after each step that may issue new tokens, because older ones are replaced and could
    // not be looked up at the end. A missing token adds an empty string, which is removed before
    // the search.
    const auto keepSessionTokens = [&] {
        secrets << _tokens->accessToken().value_or(QString())
                << _secrets->entry(refreshKey).value_or(QString());
    };

    awaitTask(controller().bootstrap());
    signIn(email);
    QCOMPARE(controller().status(), AuthStatus::mfaChallenge);
    // Has to be read while the challenge is open; a successful sign-in clears it.
    secrets << *controller().mfaToken();
    // A wrong code first, so the lines logged for a refused code are searched as well. The
    // challenge stays open and accepts the right code afterwards.
    awaitTask(controller().submitMfa(QStringLiteral("000000")));
    const QString code = codeFor(email);
    secrets << code;
    awaitTask(controller().submitMfa(code));
    QCOMPARE(controller().status(), AuthStatus::workspacePicker);
    keepSessionTokens();

    // Taking the second entry is enough here; which workspace it is does not matter for this test.
    awaitTask(controller().selectWorkspace(controller().pendingWorkspaces()->at(1)));
    QCOMPARE(controller().status(), AuthStatus::authenticated);
    keepSessionTokens();

    // The access token the client holds is now refused, so the list can only arrive after a
    // refresh through the callback set in restart. The size of two shows that the original request
    // was answered after all.
    _server->control(QStringLiteral("/__test/expire-tokens"));
    QCOMPARE(awaitTask(controller().loadWorkspaces()).size(), std::size_t(2));
    keepSessionTokens();

    awaitTask(controller().logout());
    QCOMPARE(controller().status(), AuthStatus::unauthenticated);

    // Every string contains the empty string, so a single missing token would make each log line
    // look like a leak.
    secrets.removeAll(QString());
    // Password, challenge token and code make three, and three calls of keepSessionTokens add up
    // to six more, nine in all. Requiring seven keeps the search from passing merely because
    // hardly any tokens were collected.
    QVERIFY(secrets.size() >= 7);
    // Each line is compared with each secret, and a failure prints the line concerned.
    for (const QString& line : log.lines()) {
        for (const QString& secret : secrets) {
            QVERIFY2(!line.contains(secret), qPrintable(line));
        }
    }
}

QString AuthControllerTest::codeFor(const QString& email) const
{
    // An answer without a code gives an empty string, which the sign-in then refuses. The code
    // belongs to the challenge open at the moment, so ask after the login or after switching the
    // method.
    return _server->control("/__test/auth/codes", {{"email", email}})
        .toObject()
        .value("code")
        .toString();
}

void AuthControllerTest::startUpDecision_data()
{
    QTest::addColumn<bool>("stored");
    // Empty means that no entry is written at all, as for a user who was never asked; "true" and
    // "false" are the stored decisions.
    QTest::addColumn<QString>("preference");
    QTest::addColumn<bool>("available");
    QTest::addColumn<AuthStatus>("expected");

    QTest::newRow("nothing stored") << false << "" << true << AuthStatus::unauthenticated;
    QTest::newRow("stored, never decided") << true << "" << true << AuthStatus::authenticated;
    QTest::newRow("stored, unlock enabled") << true << "true" << true << AuthStatus::locked;
    QTest::newRow("stored, unlock enabled but nothing enrolled any more")
        << true << "true" << false << AuthStatus::authenticated;
    QTest::newRow("stored, unlock declined")
        << true << "false" << true << AuthStatus::authenticated;
}

void AuthControllerTest::startUpDecision()
{
    QFETCH(bool, stored);
    QFETCH(QString, preference);
    QFETCH(bool, available);
    QFETCH(AuthStatus, expected);
    const QString email = freshEmail(QStringLiteral("start"));
    createUser(email, {demoWorkspace}, QStringLiteral("Start User"));
    if (stored) {
        storeSessionOf(email);
    }
    if (!preference.isEmpty()) {
        // Written after storeSessionOf has rebuilt the stack but before bootstrap, which is where
        // the start-up decision is made.
        _secrets->put(preferenceKey, preference);
    }
    _biometrics.available = available;
    // Building the controller must not decide anything by itself, even with a session and a
    // preference in the keychain.
    QCOMPARE(controller().status(), AuthStatus::unknown);

    awaitTask(controller().bootstrap());
    QCOMPARE(controller().status(), expected);
    QVERIFY(!controller().busy());
    // The session waits behind the lock: no user may be loaded before the prompt has been
    // accepted.
    if (expected == AuthStatus::locked) {
        QCOMPARE(controller().biometricKind(), BiometricKind::face);
        QVERIFY(!controller().user());
    }
    if (expected == AuthStatus::authenticated) {
        // The restore runs on its own and fills in the user while the home shell shows.
        QVERIFY(spinUntil([this] { return controller().user().has_value(); }));
        QCOMPARE(controller().userDisplayName(), QStringLiteral("Start User"));
        QCOMPARE(controller().status(), AuthStatus::authenticated);
    }
}

void AuthControllerTest::backgroundRestore_data()
{
    QTest::addColumn<QStringList>("workspaces");
    // Empty for an undisturbed restore; otherwise it names the disturbance that the test sets up
    // before bootstrap.
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<AuthStatus>("expected");

    QTest::newRow("single workspace switched to")
        << QStringList{demoWorkspace} << "" << AuthStatus::authenticated;
    QTest::newRow("several usable workspaces")
        << QStringList{demoWorkspace, sideProjectWorkspace} << "" << AuthStatus::workspacePicker;
    QTest::newRow("refresh refused")
        << QStringList{demoWorkspace} << "refused" << AuthStatus::unauthenticated;
    QTest::newRow("offline") << QStringList{demoWorkspace} << "offline"
                             << AuthStatus::authenticated;
    QTest::newRow("keychain locked")
        << QStringList{demoWorkspace} << "keychain locked" << AuthStatus::authenticated;
}

void AuthControllerTest::backgroundRestore()
{
    QFETCH(QStringList, workspaces);
    QFETCH(QString, trouble);
    QFETCH(AuthStatus, expected);
    const QString email = freshEmail(QStringLiteral("restore"));
    createUser(email, workspaces);
    storeSessionOf(email);
    if (trouble == QLatin1String("refused")) {
        // The refresh is the first thing the restore needs, so refusing it ends the session. This
        // is an answer from the server, unlike the offline row, where none arrives and the user
        // stays signed in.
        addFault({{"path_prefix", "/api/v1/auth/refresh"},
                  {"status", 401},
                  {"code", "invalid_token"},
                  {"message", "The refresh token is invalid."}});
    } else if (trouble == QLatin1String("offline")) {
        // The network layer resends once when a connection closes unanswered.
        addFault({{"path_prefix", "/api/v1/auth/refresh"}, {"close", true}, {"count", 2}});
        _connectivity.online = false;
    } else if (trouble == QLatin1String("keychain locked")) {
        // Locked only now, because storing the session needs a keychain that can be written.
        _secrets->setLocked(true);
    }

    // Bootstrap does not wait for the restore. So every row starts out authenticated, even those
    // that end at the picker or signed out, and the expected status is reached later.
    awaitTask(controller().bootstrap());
    QCOMPARE(controller().status(), AuthStatus::authenticated);
    if (trouble == QLatin1String("offline")) {
        // The repository asks about the network only after the refresh failed.
        QVERIFY(spinUntil([this] { return _connectivity.asked > 0; }));
        QVERIFY(!controller().user());
    } else if (expected == AuthStatus::authenticated && trouble.isEmpty()) {
        // The status is no use for waiting here, as it is authenticated from the start. The tenant
        // appears once the single workspace has been switched to.
        QVERIFY(spinUntil([this] { return controller().user() && controller().user()->tenant; }));
        QCOMPARE(controller().user()->tenant->id, demoWorkspace);
    } else {
        QVERIFY(spinUntil([this, expected] { return controller().status() == expected; }));
    }
    QCOMPARE(controller().status(), expected);
    // Even a refused refresh shows no error: the user did nothing that could have failed, and just
    // finds the sign-in screen.
    QVERIFY(!controller().error());
    if (expected == AuthStatus::workspacePicker) {
        QCOMPARE(controller().pendingWorkspaces()->size(), std::size_t(2));
    }
}

void AuthControllerTest::restoreOutlivesTheController()
{
    const QString email = freshEmail(QStringLiteral("short-lived"));
    createUser(email, {demoWorkspace});
    storeSessionOf(email);
    // Remembered to recognise the moment when the refresh has gone through, since a successful
    // refresh stores a different token.
    const std::optional<QString> stored = _secrets->entry(refreshKey);
    // The delay leaves time to destroy the controller while the answer is still on its way;
    // without it the restore could be over first.
    addFault({{"path_prefix", "/api/v1/auth/refresh"}, {"delay_ms", 300}});
    awaitTask(controller().bootstrap());
    QCOMPARE(controller().status(), AuthStatus::authenticated);

    // The window closes while the restore still waits for the server.
    _controller.reset();
    // The new token has to be stored although no controller is left. The repository does this by
    // itself, and losing the token here would cost the user the session at the next start.
    QVERIFY(spinUntil([this, stored] { return _secrets->entry(refreshKey) != stored; }));
    // A round trip later the restore has resumed and found its controller gone.
    QCOMPARE(awaitTask(_repository->currentUser()).email, email);
}

void AuthControllerTest::passwordSignIn_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<AuthStatus>("expected");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("errorCode");

    QTest::newRow("right password") << password << AuthStatus::authenticated << ""
                                    << "";
    QTest::newRow("wrong password") << "not-the-password" << AuthStatus::unauthenticated
                                    << "The e-mail or password is incorrect."
                                    << "invalid_credentials";
}

void AuthControllerTest::passwordSignIn()
{
    QFETCH(QString, given);
    QFETCH(AuthStatus, expected);
    QFETCH(QString, error);
    QFETCH(QString, errorCode);
    const QString email = freshEmail(QStringLiteral("password"));
    createUser(email, {demoWorkspace}, QStringLiteral("Pat Word"));
    awaitTask(controller().bootstrap());
    // The screens disable their controls from the first announcement to the last.
    QList<bool> busyAtEachChange;
    // Connected after bootstrap, so its announcements are not in the list and the first entry
    // belongs to the login.
    connect(_controller.get(), &AuthController::changed, this,
            [this, &busyAtEachChange] { busyAtEachChange << controller().busy(); });

    awaitTask(controller().login(email, given));
    QCOMPARE(controller().status(), expected);
    QVERIFY(!controller().busy());
    // At least two announcements are needed, one with busy set at the beginning and one with it
    // cleared at the end. Those in between may differ, so only the first and the last are checked.
    QVERIFY(busyAtEachChange.size() >= 2);
    QVERIFY(busyAtEachChange.first());
    QVERIFY(!busyAtEachChange.last());
    QCOMPARE(controller().errorText(), error);
    QCOMPARE(controller().errorCodeText(), errorCode);
    QCOMPARE(controller().userDisplayName(),
             expected == AuthStatus::authenticated ? QStringLiteral("Pat Word") : QString());
}

void AuthControllerTest::secondFactor()
{
    awaitTask(controller().bootstrap());
    // This account comes with the dev server and has the demo password, not the one that
    // createUser gives to its accounts.
    awaitTask(controller().login(totpEmail, _server->demoPassword()));
    QCOMPARE(controller().status(), AuthStatus::mfaChallenge);
    QCOMPARE(controller().mfaMethod(), std::optional<QString>("totp"));
    QVERIFY(controller().mfaToken());
    // The password alone must not leave a session behind, or a restart would get round the second
    // factor.
    QVERIFY(!refreshTokenStored());

    awaitTask(controller().submitMfa(QStringLiteral("0")));
    QCOMPARE(controller().status(), AuthStatus::mfaChallenge);
    QCOMPARE(controller().error(), std::optional<QString>("The code is incorrect."));
    QCOMPARE(controller().errorCode(), std::optional<QString>("invalid_code"));

    // Switching keeps the challenge open but clears the error of the last code, which no longer
    // concerns the new method.
    awaitTask(controller().switchMfaToEmail());
    QCOMPARE(controller().status(), AuthStatus::mfaChallenge);
    QVERIFY(!controller().error());
    QCOMPARE(controller().mfaMethod(), std::optional<QString>("email"));
    QCOMPARE(controller().mfaHint(),
             std::optional(QString::fromUtf8("t\u2022\u2022\u2022@ketravo.test")));

    // Asked for after the switch, so this is the code for the e-mail method. Once it is accepted,
    // token and method are cleared together.
    awaitTask(controller().submitMfa(codeFor(totpEmail)));
    QCOMPARE(controller().status(), AuthStatus::authenticated);
    QVERIFY(!controller().error());
    QVERIFY(!controller().mfaToken());
    QVERIFY(!controller().mfaMethod());
    QCOMPARE(controller().userEmail(), totpEmail);
    QCOMPARE(controller().user()->tenant->id, demoWorkspace);
    QVERIFY(refreshTokenStored());
}

void AuthControllerTest::cancelMfaClearsTheErrorButNotItsCode()
{
    awaitTask(controller().bootstrap());
    awaitTask(controller().login(totpEmail, _server->demoPassword()));
    awaitTask(controller().submitMfa(QStringLiteral("0")));
    QVERIFY(controller().error());

    // Returns at once and needs no await; the challenge is simply dropped on the client.
    controller().cancelMfa();
    QCOMPARE(controller().status(), AuthStatus::unauthenticated);
    QVERIFY(!controller().error());
    // The code of the last error outlives its text. Whoever reads errorCode must therefore look at
    // error first to know whether there is an error at all.
    QCOMPARE(controller().errorCode(), std::optional<QString>("invalid_code"));
    QVERIFY(!controller().mfaToken());
    QVERIFY(!controller().mfaHint());
}

void AuthControllerTest::challengeOperationsNeedAChallenge_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("submit a code") << "submit";
    QTest::newRow("resend the code") << "resend";
    QTest::newRow("switch to e-mail") << "email";
}

void AuthControllerTest::challengeOperationsNeedAChallenge()
{
    QFETCH(QString, operation);
    // After bootstrap with an empty keychain nobody is signed in and no login has begun, so all
    // three operations have no challenge to work on.
    awaitTask(controller().bootstrap());
    if (operation == QLatin1String("submit")) {
        awaitTask(controller().submitMfa(QStringLiteral("123456")));
    } else if (operation == QLatin1String("resend")) {
        awaitTask(controller().resendMfa());
    } else {
        awaitTask(controller().switchMfaToEmail());
    }
    QCOMPARE(controller().status(), AuthStatus::unauthenticated);
    QCOMPARE(controller().error(), std::optional<QString>("No MFA challenge in progress."));
    // The error arises in the app and not on the server, so it carries the general code "unknown".
    QCOMPARE(controller().errorCode(), std::optional<QString>("unknown"));
    QVERIFY(!controller().busy());
}

void AuthControllerTest::workspaceCheckAfterSignIn_data()
{
    QTest::addColumn<QStringList>("workspaces");
    QTest::addColumn<bool>("listFails");
    QTest::addColumn<AuthStatus>("expected");
    QTest::addColumn<QStringList>("offered");

    QTest::newRow("one usable, not current: switched to")
        << QStringList{sideProjectWorkspace} << false << AuthStatus::authenticated << QStringList{};
    // The account is created with Side Project first, but the picker is expected to list Ketravo
    // Demo first, so the order does not follow that of the memberships.
    QTest::newRow("two usable, none current: picker")
        << QStringList{sideProjectWorkspace, demoWorkspace} << false << AuthStatus::workspacePicker
        << QStringList{"Ketravo Demo", "Side Project"};
    QTest::newRow("no workspace: unavailable")
        << QStringList{} << false << AuthStatus::workspaceUnavailable << QStringList{};
    // A failed check must not lock out a user whose password was right. Two workspaces are used on
    // purpose: with a working list this row would end at the picker.
    QTest::newRow("workspace list fails: sign-in completes")
        << QStringList{sideProjectWorkspace, demoWorkspace} << true << AuthStatus::authenticated
        << QStringList{};
}

void AuthControllerTest::workspaceCheckAfterSignIn()
{
    QFETCH(QStringList, workspaces);
    QFETCH(bool, listFails);
    QFETCH(AuthStatus, expected);
    QFETCH(QStringList, offered);
    const QString email = freshEmail(QStringLiteral("member"));
    createUser(email, workspaces);
    if (listFails) {
        // The prefix covers only the workspace list, so the login itself still succeeds and just
        // the check after it fails.
        addFault({{"path_prefix", "/api/v1/auth/workspaces"},
                  {"status", 500},
                  {"code", "server_error"},
                  {"message", "Workspaces are down."}});
    }
    awaitTask(controller().bootstrap());
    LogCapture log;

    signIn(email);
    QCOMPARE(controller().status(), expected);
    QVERIFY(!controller().error());
    QStringList pendingNames;
    // These are the maps meant for the screens. Outside the picker the list has to be empty, which
    // the other rows check with an empty expectation.
    for (const QVariant& choice : controller().pendingWorkspaceChoices()) {
        pendingNames << choice.toMap().value("name").toString();
    }
    QCOMPARE(pendingNames, offered);
    if (expected == AuthStatus::authenticated && !listFails) {
        QCOMPARE(controller().user()->tenant->id, sideProjectWorkspace);
    }
    // The failure is hidden from the user, so the log is the only place where it can be noticed.
    if (listFails) {
        QVERIFY(log.contains(QStringLiteral(
            "[AuthController] workspace check failed (server_error): Workspaces are down.")));
    }
}

void AuthControllerTest::pickedWorkspaceStaysCurrent()
{
    const QString email = freshEmail(QStringLiteral("picker"));
    createUser(email, {demoWorkspace, sideProjectWorkspace});
    awaitTask(controller().bootstrap());
    signIn(email);
    QCOMPARE(controller().status(), AuthStatus::workspacePicker);
    // The offer waits until the sign-in is complete, so it does not appear on top of the picker.
    // It follows once a workspace is chosen.
    QVERIFY(!controller().offerBiometricEnrollment());

    // A copy is needed: selectWorkspace clears the pending list, and a reference into it would no
    // longer be valid. The second entry is Side Project, as the tenant check below confirms.
    const Workspace chosen = controller().pendingWorkspaces()->at(1);
    awaitTask(controller().selectWorkspace(chosen));
    QCOMPARE(controller().status(), AuthStatus::authenticated);
    QVERIFY(!controller().pendingWorkspaces());
    QCOMPARE(controller().user()->tenant->id, sideProjectWorkspace);
    QVERIFY(controller().offerBiometricEnrollment());

    // Two usable workspaces, one of them current: the next sign-in needs no picker.
    awaitTask(controller().logout());
    // The choice is remembered on the server with the account. The sign-out removed the local
    // session, so nothing on this side could bring the workspace back.
    signIn(email);
    QCOMPARE(controller().status(), AuthStatus::authenticated);
    QCOMPARE(controller().user()->tenant->id, sideProjectWorkspace);
}

void AuthControllerTest::retryWorkspaceCheck()
{
    const QString email = freshEmail(QStringLiteral("nowhere"));
    createUser(email, {});
    awaitTask(controller().bootstrap());
    signIn(email);
    QCOMPARE(controller().status(), AuthStatus::workspaceUnavailable);

    // The list loads but is still empty, so the status stays as it is. That is a regular result
    // and not an error.
    awaitTask(controller().retryWorkspaceCheck());
    QCOMPARE(controller().status(), AuthStatus::workspaceUnavailable);
    QVERIFY(!controller().error());

    // A failing list counts differently from an empty one: as after a sign-in, the user is let
    // through.
    addFault({{"path_prefix", "/api/v1/auth/workspaces"}, {"status", 503}});
    awaitTask(controller().retryWorkspaceCheck());
    QCOMPARE(controller().status(), AuthStatus::authenticated);
}

void AuthControllerTest::sessionExpiry_data()
{
    QTest::addColumn<AuthStatus>("before");
    // Tells whether a refused refresh signs the user out. The two rows with false have no session
    // that could end.
    QTest::addColumn<bool>("ends");

    QTest::newRow("signed in") << AuthStatus::authenticated << true;
    QTest::newRow("lock screen") << AuthStatus::locked << true;
    QTest::newRow("workspace picker") << AuthStatus::workspacePicker << true;
    QTest::newRow("workspace unavailable") << AuthStatus::workspaceUnavailable << true;
    QTest::newRow("second factor pending") << AuthStatus::mfaChallenge << false;
    QTest::newRow("signed out") << AuthStatus::unauthenticated << false;
}

void AuthControllerTest::sessionExpiry()
{
    QFETCH(AuthStatus, before);
    QFETCH(bool, ends);
    const QString email = freshEmail(QStringLiteral("expiry"));
    // The number of workspaces decides where the sign-in stops: one leads to authenticated, two to
    // the picker, none to workspaceUnavailable. The locked row shares the last case because it
    // stops before any workspace check, and the second-factor row uses another account.
    switch (before) {
    case AuthStatus::authenticated:
        createUser(email, {demoWorkspace});
        break;
    case AuthStatus::workspacePicker:
        createUser(email, {demoWorkspace, sideProjectWorkspace});
        break;
    default:
        createUser(email, {});
        break;
    }
    // The session has to be stored first, since storeSessionOf restarts the stack; the preference
    // then takes effect in the bootstrap below.
    if (before == AuthStatus::locked) {
        storeSessionOf(email);
        _secrets->put(preferenceKey, QStringLiteral("true"));
    }
    awaitTask(controller().bootstrap());
    if (before == AuthStatus::mfaChallenge) {
        awaitTask(controller().login(totpEmail, _server->demoPassword()));
    } else if (before != AuthStatus::locked && before != AuthStatus::unauthenticated) {
        // Two of the states need no further step: bootstrap alone leads to locked and to
        // unauthenticated.
        signIn(email);
    }
    QCOMPARE(controller().status(), before);

    // Added after the wanted state is reached, so the rule cannot disturb the way there.
    addFault({{"path_prefix", "/api/v1/auth/refresh"},
              {"status", 401},
              {"code", "invalid_token"},
              {"message", "The refresh token is invalid."}});
    // Called on the repository, as the client would do after a refused request. The controller is
    // not involved in the call and has to learn of the end of the session from the repository.
    QCOMPARE(awaitTask(_repository->refreshSession()), false);

    QCOMPARE(controller().status(), ends ? AuthStatus::unauthenticated : before);
    if (ends) {
        QVERIFY(!controller().user());
        QVERIFY(!controller().pendingWorkspaces());
    }
    // A challenge in progress must survive, or an old session running out would throw the user out
    // of a new sign-in.
    QCOMPARE(controller().mfaToken().has_value(), before == AuthStatus::mfaChallenge);
}

void AuthControllerTest::enrollmentOfferedUntilDecided_data()
{
    QTest::addColumn<bool>("available");
    // Empty means the user was not asked, because this machine has nothing to offer.
    QTest::addColumn<QString>("decision");
    QTest::addColumn<QString>("stored");

    QTest::newRow("no biometrics on this machine") << false << ""
                                                   << "";
    QTest::newRow("skip for now") << true << "skip"
                                  << "false";
    QTest::newRow("enable") << true << "enable"
                            << "true";
}

void AuthControllerTest::enrollmentOfferedUntilDecided()
{
    QFETCH(bool, available);
    QFETCH(QString, decision);
    QFETCH(QString, stored);
    const QString email = freshEmail(QStringLiteral("enrol"));
    createUser(email, {demoWorkspace});
    // Set before the sign-in, which is when the controller looks for a reader to offer.
    _biometrics.available = available;
    awaitTask(controller().bootstrap());

    signIn(email);
    QCOMPARE(controller().status(), AuthStatus::authenticated);
    QCOMPARE(controller().offerBiometricEnrollment(), available);
    QCOMPARE(controller().biometricAvailable(), available);
    QCOMPARE(controller().biometricKind(), available ? BiometricKind::face : BiometricKind::none);
    if (decision == QLatin1String("skip")) {
        awaitTask(controller().skipBiometricEnrollment());
    } else if (decision == QLatin1String("enable")) {
        awaitTask(controller().enableBiometricEnrollment());
    }
    QVERIFY(!controller().offerBiometricEnrollment());
    QCOMPARE(controller().biometricUnlockEnabled(), stored == QLatin1String("true"));
    // A missing entry reads as empty here, so the first row also proves that nothing is stored
    // without a decision.
    QCOMPARE(_secrets->entry(preferenceKey).value_or(QString()), stored);

    awaitTask(controller().logout());
    // The reader is there for every row now, so from here on only the stored decision can suppress
    // the offer.
    _biometrics.available = true;
    signIn(email);
    QCOMPARE(controller().status(), AuthStatus::authenticated);
    // True for the first row alone. Skipping counts as a decision too, and both decisions survive
    // the sign-out.
    QCOMPARE(controller().offerBiometricEnrollment(), decision.isEmpty());
}

void AuthControllerTest::lockScreen_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<AuthStatus>("expected");

    QTest::newRow("prompt refused") << "refuse" << AuthStatus::locked;
    QTest::newRow("prompt accepted") << "accept" << AuthStatus::authenticated;
    QTest::newRow("sign out instead") << "sign out" << AuthStatus::unauthenticated;
}

void AuthControllerTest::lockScreen()
{
    QFETCH(QString, action);
    QFETCH(AuthStatus, expected);
    const QString email = freshEmail(QStringLiteral("locked"));
    createUser(email, {demoWorkspace});
    storeSessionOf(email);
    // Together with the stored session and the available reader this is what makes bootstrap stop
    // at the lock screen.
    _secrets->put(preferenceKey, QStringLiteral("true"));
    awaitTask(controller().bootstrap());
    QCOMPARE(controller().status(), AuthStatus::locked);

    if (action == QLatin1String("sign out")) {
        awaitTask(controller().signOutFromLock());
        QVERIFY(!refreshTokenStored());
    } else {
        // The prompt is answered with yes for "accept" and no for "refuse".
        _biometrics.answer = action == QLatin1String("accept");
        awaitTask(controller().unlockWithBiometrics());
        // Comparing the whole list also shows that the user was asked exactly once, with no second
        // prompt after a refusal.
        QCOMPARE(_biometrics.reasons,
                 QStringList{QStringLiteral("Unlock Ketravo to access your notes and tasks")});
    }
    QCOMPARE(controller().status(), expected);
    // A refused prompt is not an error: the lock screen stays and the user can try again.
    QVERIFY(!controller().error());
    QVERIFY(!controller().busy());
    if (expected == AuthStatus::authenticated) {
        // As after a start without a lock, unlocking changes the status first and the user is
        // filled in by the restore afterwards.
        QVERIFY(spinUntil([this] { return controller().user().has_value(); }));
        QCOMPARE(controller().userEmail(), email);
    }
}

void AuthControllerTest::appleSignIn_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<AuthStatus>("expected");
    QTest::addColumn<QString>("error");

    QTest::newRow("sheet dismissed") << "" << AuthStatus::unauthenticated << "";
    QTest::newRow("account with a workspace") << "member" << AuthStatus::authenticated << "";
    QTest::newRow("new account without a workspace")
        << "new" << AuthStatus::workspaceUnavailable << "";
    QTest::newRow("token refused")
        << "forged" << AuthStatus::unauthenticated << "The Apple identity token is invalid.";
}

void AuthControllerTest::appleSignIn()
{
    QFETCH(QString, account);
    QFETCH(AuthStatus, expected);
    QFETCH(QString, error);
    const QString email = freshEmail(QStringLiteral("apple-") + account);
    if (account == QLatin1String("member")) {
        createUser(email, {demoWorkspace});
    }
    // The dev server's stand-in for Apple's signed token: "apple-dev:<subject>:<email>".
    const QString subject = email.section(QLatin1Char('@'), 0, 0);
    const QString token = account == QLatin1String("forged")
                              ? QStringLiteral("forged")
                              : QStringLiteral("apple-dev:%1:%2").arg(subject, email);
    // For the dismissed sheet the credential stays empty, as init left it, and the controller must
    // treat that as a change of mind without an error.
    if (!account.isEmpty()) {
        _apple.credential = AppleCredential{token, QStringLiteral("Rita"), QStringLiteral("Apfel")};
    }
    awaitTask(controller().bootstrap());

    awaitTask(controller().signInWithApple());
    QCOMPARE(controller().status(), expected);
    QCOMPARE(controller().errorText(), error);
    QVERIFY(!controller().busy());
    if (expected != AuthStatus::unauthenticated) {
        QCOMPARE(controller().userEmail(), email);
    }
    // The name from the credential is checked for the new account, which has no other source for
    // it: "Rita" and "Apfel" become "Rita Apfel".
    if (expected == AuthStatus::workspaceUnavailable) {
        QCOMPARE(controller().userDisplayName(), QStringLiteral("Rita Apfel"));
    }
}

void AuthControllerTest::logoutForgetsTheSession()
{
    const QString email = freshEmail(QStringLiteral("leaving"));
    createUser(email, {demoWorkspace});
    awaitTask(controller().bootstrap());
    signIn(email);
    QVERIFY(controller().offerBiometricEnrollment());
    QVERIFY(refreshTokenStored());

    awaitTask(controller().logout());
    QCOMPARE(controller().status(), AuthStatus::unauthenticated);
    QVERIFY(!controller().user());
    QVERIFY(!controller().offerBiometricEnrollment());
    QVERIFY(!controller().error());
    QVERIFY(!refreshTokenStored());

    // A status could be right in memory alone. The new stack sees just the keychain, so this shows
    // that no usable session was left there.
    restart();
    awaitTask(controller().bootstrap());
    QCOMPARE(controller().status(), AuthStatus::unauthenticated);
}

void AuthControllerTest::deleteAccountNeedsThePassword()
{
    const QString email = freshEmail(QStringLiteral("deleting"));
    createUser(email, {demoWorkspace});
    awaitTask(controller().bootstrap());
    signIn(email);

    // The session has to stay intact after a wrong password, as the second attempt below still
    // needs it.
    awaitTask(controller().deleteAccount(QStringLiteral("wrong")));
    QCOMPARE(controller().status(), AuthStatus::authenticated);
    QCOMPARE(controller().error(), std::optional<QString>("The password is incorrect."));
    QCOMPARE(controller().errorCode(), std::optional<QString>("invalid_password"));
    QVERIFY(controller().user());

    awaitTask(controller().deleteAccount(password));
    QCOMPARE(controller().status(), AuthStatus::unauthenticated);
    QVERIFY(!controller().error());
    QVERIFY(!controller().user());
    QVERIFY(!refreshTokenStored());
}

void AuthControllerTest::ssoCheckFailuresAreOnlyLogged()
{
    awaitTask(controller().bootstrap());
    // The dev server answers for this domain that sign-in must go through Microsoft. The address
    // needs no account.
    const std::optional<SsoCheckResult> acme =
        awaitTask(controller().checkSso(QStringLiteral("someone@acme.ketravo.test")));
    QVERIFY(acme && acme->requireSso);
    QCOMPARE(acme->provider, std::optional(OAuthProvider::microsoft));

    addFault({{"path_prefix", "/api/v1/auth/sso-check"},
              {"status", 500},
              {"code", "server_error"},
              {"message", "SSO lookup is down."}});
    LogCapture log;
    // An empty result means that nothing is known, which differs from an answer that no single
    // sign-on is needed. The sign-in screen stays usable, without an error.
    QVERIFY(!awaitTask(controller().checkSso(QStringLiteral("someone@acme.ketravo.test"))));
    QVERIFY(log.contains(
        QStringLiteral("[AuthController] sso-check failed: server_error SSO lookup is down.")));
    QVERIFY(!controller().error());
    QCOMPARE(controller().status(), AuthStatus::unauthenticated);
}

void AuthControllerTest::oauthSignIn_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("joining");

    QTest::newRow("existing account") << true << "";
    QTest::newRow("new account joining a workspace") << false << sideProjectWorkspace;
}

void AuthControllerTest::oauthSignIn()
{
    QFETCH(bool, existing);
    QFETCH(QString, joining);
    const QString email = freshEmail(QStringLiteral("oauth"));
    if (existing) {
        createUser(email, {demoWorkspace});
    }
    awaitTask(controller().bootstrap());
    // For the new account this address is unknown to the server until the form is submitted, and
    // the sign-in creates the account.
    _browser.email = email;

    // A workspace is passed on only for the account that joins one; std::nullopt leaves the
    // existing account with its own workspace.
    awaitTask(controller().signInWithOAuth(
        OAuthProvider::google, joining.isEmpty() ? std::nullopt : std::optional(joining)));
    // The error is checked before the status, so a failure prints its text and not just two
    // differing status values.
    QVERIFY2(!controller().error(), qPrintable(controller().errorText()));
    QCOMPARE(controller().status(), AuthStatus::authenticated);
    QCOMPARE(controller().userEmail(), email);
    QCOMPARE(controller().user()->tenant->id, joining.isEmpty() ? demoWorkspace : joining);
    QVERIFY(refreshTokenStored());
    QCOMPARE(_browser.opened, 1);
}

void AuthControllerTest::oauthCancelled_data()
{
    QTest::addColumn<DevServerBrowser::Behaviour>("behaviour");
    QTest::addColumn<QString>("fixedUrl");

    QTest::newRow("cancelled on the sign-in page")
        << DevServerBrowser::Behaviour::pressCancel << "";
    QTest::newRow("window closed") << DevServerBrowser::Behaviour::closeWindow << "";
    // The parameter is there but has no value, which must count as no code at all.
    QTest::newRow("empty code") << DevServerBrowser::Behaviour::returnFixedUrl
                                << "ketravo://auth/callback?code=&state=x";
    QTest::newRow("no code, other parameters")
        << DevServerBrowser::Behaviour::returnFixedUrl << "ketravo://auth/callback?state=x&c=1";
    // The code looks complete, but the state is not the one this sign-in started with. The answer
    // must be dropped without exchanging the code.
    QTest::newRow("a code for another sign-in")
        << DevServerBrowser::Behaviour::returnFixedUrl
        << "ketravo://auth/callback?code=forged&state=someone-else";
}

void AuthControllerTest::oauthCancelled()
{
    QFETCH(DevServerBrowser::Behaviour, behaviour);
    QFETCH(QString, fixedUrl);
    _browser.behaviour = behaviour;
    _browser.email = freshEmail(QStringLiteral("oauth-cancel"));
    // Empty for the first two rows, whose behaviours do not use it.
    _browser.fixedUrl = QUrl(fixedUrl);
    awaitTask(controller().bootstrap());

    awaitTask(controller().signInWithOAuth(OAuthProvider::microsoft, std::nullopt));
    QCOMPARE(controller().status(), AuthStatus::unauthenticated);
    QCOMPARE(controller().error(), std::optional(oauthCancelledError));
    // The message is made in the app and comes with no server code, so errorCode stays empty while
    // error is set.
    QVERIFY(!controller().errorCode());
    QVERIFY(!controller().busy());
    QVERIFY(!refreshTokenStored());
}

void AuthControllerTest::concurrentOAuthSignInsRunOneFlow()
{
    const QString email = freshEmail(QStringLiteral("oauth-twice"));
    _browser.email = email;

    // Works on the coordinator directly, because the test is about its two callers. A QCoro task
    // starts running when it is called, so the first flow is already under way when the second
    // call is made.
    QCoro::Task<std::optional<User>> first = _oauth->signIn(OAuthProvider::google, std::nullopt);
    QCoro::Task<std::optional<User>> second =
        _oauth->signIn(OAuthProvider::microsoft, sideProjectWorkspace);
    // Both tasks have to be awaited, as each caller gets a result of its own from the shared flow.
    const std::optional<User> firstUser = awaitTask(std::move(first));
    const std::optional<User> secondUser = awaitTask(std::move(second));
    QCOMPARE(_browser.opened, 1);
    QCOMPARE(firstUser->email, email);
    // The second caller gets the user of the first flow, although it asked for another provider
    // and a workspace; its own arguments have no effect on a flow already running.
    QCOMPARE(secondUser->id, firstUser->id);

    // The slot empties when the flow ends: the next sign-in opens the browser again.
    _browser.behaviour = DevServerBrowser::Behaviour::closeWindow;
    // The coordinator reports the cancellation as an exception. Turning it into the error text
    // seen in oauthCancelled is left to the controller.
    QVERIFY_THROWS_EXCEPTION(OAuthCancelled,
                             awaitTask(_oauth->signIn(OAuthProvider::google, std::nullopt)));
    QCOMPARE(_browser.opened, 2);
}

// Runs without a display, but still with the event loop that network replies and awaited tasks
// depend on.
QTEST_GUILESS_MAIN(AuthControllerTest)
#include "test_auth_controller.moc"
