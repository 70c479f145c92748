// The sign-in view-models over the real session controller and dev server: the
// login stages with the single-sign-on decision, the automatic submission of the
// sixth digit, going back, and the workspace picker.

#include "core/detached_task.h"
#include "sign_in_stack.h"
#include "spin_until.h"
#include "ui/signin/biometric_view_models.h"
#include "ui/signin/login_view_model.h"
#include "ui/signin/workspace_view_models.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::DevServerProcess;
using ketravo::test::SignInStack;
using ketravo::test::spinUntil;

// Stage is a column type in leavingTheChallenge_data(), so Qt Test needs its meta-type.
Q_DECLARE_METATYPE(LoginViewModel::Stage)

namespace {

// Fetches a page and returns its body as text. The address is taken by value and the network
// manager is a local, so both live in the coroutine frame and are still there when the reply
// resumes it.
QCoro::Task<QString> fetchPage(QUrl url)
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    co_await reply;
    // deleteLater() only queues the deletion for the event loop, so the reply can still be read on
    // the next line.
    reply->deleteLater();
    co_return QString::fromUtf8(reply->readAll());
}

} // namespace

class TestSignInViewModels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addressWithoutAtIsNotSent();
    void singleSignOnDecision_data();
    void singleSignOnDecision();
    void backFromPasswordForgetsTheCheck();
    void wrongPasswordShowsTheServersError();
    void sixthDigitSubmitsOnce();
    void newCodeStartsTheCodeOver();
    void leavingTheChallenge_data();
    void leavingTheChallenge();
    void pickerSwitchesOnlyToAnotherWorkspace();

private:
    // Both accessors dereference without a check, so they are valid between init() and cleanup()
    // and not outside.
    LoginViewModel& login() { return *_login; }
    AuthController& controller() { return _stack->controller(); }
    void signInUpToChallenge(const QString& email);

    // Members are destroyed in reverse order: the view-model goes before the stack that owns its
    // controller, and the stack before the server it was built on.
    std::optional<DevServerProcess> _server;
    std::optional<SignInStack> _stack;
    std::unique_ptr<LoginViewModel> _login;
};

void TestSignInViewModels::initTestCase()
{
    // One server process serves the whole run; init() resets its state instead of starting
    // another.
    _server.emplace();
}

// Runs before each test and each data row. The order matters: the server is reset before a stack
// is built on it, and bootstrap() has settled as unauthenticated before the view-model is
// attached, so the tests start from a known status.
void TestSignInViewModels::init()
{
    _server->control(QStringLiteral("/__test/reset"));
    _stack.emplace(*_server);
    awaitTask(controller().bootstrap());
    QCOMPARE(controller().status(), AuthStatus::unauthenticated);
    _login = std::make_unique<LoginViewModel>();
    _login->setController(&controller());
}

void TestSignInViewModels::cleanup()
{
    // The view-model holds a pointer to the controller, so it has to go before the stack.
    _login.reset();
    _stack.reset();
    // Tasks started without an awaiting caller may outlive the test body. Waiting for their count
    // to reach zero keeps them from running into the next test's server reset.
    QVERIFY(spinUntil([] { return detachedTasksRunning() == 0; }));
}

// Walks the email and password stages up to the code entry. The user must already exist with a
// second factor; without one, signing in would not stop at the challenge and the status check
// would fail.
void TestSignInViewModels::signInUpToChallenge(const QString& email)
{
    login().setEmail(email);
    awaitTask(login().continueWithEmail());
    login().setPassword(QString::fromUtf8(SignInStack::password));
    awaitTask(login().signIn());
    QCOMPARE(controller().status(), AuthStatus::mfaChallenge);
    QCOMPARE(login().stage(), LoginViewModel::Stage::Mfa);
}

void TestSignInViewModels::addressWithoutAtIsNotSent()
{
    // The spy stands in for watching the network: a check that had started would have changed the
    // single-sign-on state, so a count of zero shows that the address was turned down first.
    QSignalSpy sso(&login(), &LoginViewModel::ssoChanged);
    login().setEmail(QStringLiteral("demo.ketravo.test"));
    awaitTask(login().continueWithEmail());
    QCOMPARE(login().stage(), LoginViewModel::Stage::Email);
    QCOMPARE(sso.count(), 0);
}

void TestSignInViewModels::singleSignOnDecision_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("checkFails");
    QTest::addColumn<bool>("required");
    QTest::addColumn<bool>("offers");
    QTest::addColumn<QString>("buttonLabel");
    QTest::addColumn<QString>("openedProvider");

    // The spaces around the address test the trimming. A required provider is not also offered as
    // a choice, so "offers" is false although the button has a label.
    QTest::newRow("required: Microsoft opens at once")
        << " kim@acme.ketravo.test " << false << true << false << "Continue with Microsoft"
        << "Microsoft";
    // An optional provider gets a label and an offer, but no page opens until the user asks for
    // it.
    QTest::newRow("available: Google offered below the password")
        << "kim@globex.ketravo.test" << false << false << true << "Continue with Google"
        << "";
    QTest::newRow("none") << "demo@ketravo.test" << false << false << false << ""
                          << "";
    // Same address as in the first row, where single sign-on is required. With the check answering
    // 500, the user gets a plain password stage instead of being locked out.
    QTest::newRow("failed check: ordinary password stage")
        << "kim@acme.ketravo.test" << true << false << false << ""
        << "";
}

void TestSignInViewModels::singleSignOnDecision()
{
    QFETCH(QString, email);
    QFETCH(bool, checkFails);
    QFETCH(bool, required);
    QFETCH(bool, offers);
    QFETCH(QString, buttonLabel);
    QFETCH(QString, openedProvider);

    if (checkFails) {
        _server->control(QStringLiteral("/__test/faults"),
                         {{"path_prefix", "/api/v1/auth/sso-check"}, {"status", 500}});
    }
    // Created before continueWithEmail(), because the request for focus is emitted while that call
    // runs.
    QSignalSpy focus(&login(), &LoginViewModel::passwordFocusRequested);
    login().setEmail(email);
    awaitTask(login().continueWithEmail());

    QCOMPARE(login().stage(), LoginViewModel::Stage::Password);
    QVERIFY(!login().checkingSso());
    QCOMPARE(login().enteredEmail(), email.trimmed());
    QCOMPARE(login().requiresSso(), required);
    QCOMPARE(login().offersSso(), offers);
    QCOMPARE(login().ssoButtonLabel(), buttonLabel);
    // With required single sign-on there is no password to type, so focus is not requested; in the
    // other rows it is requested exactly once.
    QCOMPARE(focus.count(), required ? 0 : 1);
    const QList<QUrl>& opened = _stack->browser().opened;
    QCOMPARE(opened.size(), openedProvider.isEmpty() ? 0 : 1);
    // The guard is needed twice over: first() must not be called on an empty list, and contains()
    // would accept an empty provider name on any page.
    if (!openedProvider.isEmpty()) {
        // Loads the address that was handed to the browser, so the row proves that it leads to the
        // right provider's page and not merely that something was opened.
        QVERIFY(awaitTask(fetchPage(opened.first())).contains(openedProvider));
    }
}

void TestSignInViewModels::backFromPasswordForgetsTheCheck()
{
    login().setEmail(QStringLiteral("kim@globex.ketravo.test"));
    awaitTask(login().continueWithEmail());
    QVERIFY(login().offersSso());

    login().goBack();
    QCOMPARE(login().stage(), LoginViewModel::Stage::Email);
    QVERIFY(!login().offersSso());
    QCOMPARE(login().ssoProvider(), QString());
    // Going back from the first stage is allowed and stays there.
    login().goBack();
    QCOMPARE(login().stage(), LoginViewModel::Stage::Email);
}

void TestSignInViewModels::wrongPasswordShowsTheServersError()
{
    const QString email = _stack->createUser(QStringLiteral("wrong"), {SignInStack::demoWorkspace});
    login().setEmail(email);
    awaitTask(login().continueWithEmail());
    login().setPassword(QStringLiteral("not-the-password"));
    awaitTask(login().signIn());

    // A refused password leaves the user where they can retype it. The message is read from the
    // controller, since the view-model keeps none of its own in this check.
    QCOMPARE(login().stage(), LoginViewModel::Stage::Password);
    QCOMPARE(controller().status(), AuthStatus::unauthenticated);
    QVERIFY(controller().error().has_value());
    QVERIFY(!controller().error()->isEmpty());
}

// The sixth digit submits by itself once; after a failed check a corrected code
// waits for "Verify", which then signs in.
void TestSignInViewModels::sixthDigitSubmitsOnce()
{
    const QString email =
        _stack->createUser(QStringLiteral("digits"), {SignInStack::demoWorkspace}, "totp");
    signInUpToChallenge(email);
    QCOMPARE(login().mfaSubText(),
             QStringLiteral("Open your authenticator app and enter the 6-digit code."));
    QVERIFY(!login().offersNewCode());
    QVERIFY(login().offersEmailInstead());

    const QString code = _stack->codeFor(email);
    // The wrong code must really be wrong: "000000" serves unless the user's actual code happens
    // to be that, and then "111111" takes over.
    const QString wrong =
        code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    // Anything but digits is dropped on entry: "00 0a" loses the space and the letter and becomes
    // "000".
    login().setCode(QStringLiteral("00 0a"));
    QCOMPARE(login().code(), QStringLiteral("000"));
    // Five digits must not submit, so the controller is still idle right after the call.
    login().setCode(wrong.left(5));
    QVERIFY(!controller().busy());
    // Seven digits are cut to six and then submitted. The request has already begun when setCode()
    // returns, which is why busy() can be checked without spinning the event loop.
    login().setCode(wrong + QStringLiteral("9"));
    QCOMPARE(login().code(), wrong);
    QVERIFY(login().autoSubmitted());
    QVERIFY(controller().busy());
    // setCode() hands back no task to await, so the end of the automatic attempt is seen by
    // polling.
    QVERIFY(spinUntil([this] { return !controller().busy(); }));
    QCOMPARE(controller().status(), AuthStatus::mfaChallenge);
    QVERIFY(controller().error().has_value());

    login().setCode(code);
    QVERIFY(!controller().busy());
    QCOMPARE(controller().status(), AuthStatus::mfaChallenge);
    awaitTask(login().verify());
    QCOMPARE(controller().status(), AuthStatus::authenticated);
}

void TestSignInViewModels::newCodeStartsTheCodeOver()
{
    const QString email = _stack->createUser(QStringLiteral("resend"), {SignInStack::demoWorkspace},
                                             "sms", "+15550100042");
    signInUpToChallenge(email);
    QVERIFY(login().mfaSubText().startsWith(QStringLiteral("Enter the 6-digit code sent by SMS")));
    QVERIFY(login().offersNewCode());
    QVERIFY(login().offersEmailInstead());
    const QString code = _stack->codeFor(email);
    // A wrong code first uses up the automatic submission and leaves an error behind, so the
    // checks after the switch to email prove a reset and not just an initial state.
    login().setCode(code == QLatin1String("000000") ? QStringLiteral("111111")
                                                    : QStringLiteral("000000"));
    QVERIFY(spinUntil([this] { return !controller().busy(); }));
    QVERIFY(login().autoSubmitted());

    awaitTask(login().verifyWithEmailInstead());
    QCOMPARE(controller().error(), std::nullopt);
    QCOMPARE(login().code(), QString());
    QVERIFY(!login().autoSubmitted());
    // 38 characters reach to the "t" of "to". Without a hint the 37th would be a full stop, so
    // this shows that an address follows without spelling out its masked form.
    QCOMPARE(login().mfaSubText().left(38),
             QStringLiteral("Enter the 6-digit code sent by email t"));
    QVERIFY(!login().offersEmailInstead());

    // The code is read again after the switch instead of reusing the earlier one. It submits by
    // itself because the switch cleared autoSubmitted().
    login().setCode(_stack->codeFor(email));
    QVERIFY(controller().busy());
    QVERIFY(spinUntil([this] { return !controller().busy(); }));
    QCOMPARE(controller().status(), AuthStatus::authenticated);
}

void TestSignInViewModels::leavingTheChallenge_data()
{
    QTest::addColumn<bool>("throughBack");
    QTest::addColumn<LoginViewModel::Stage>("stage");

    QTest::newRow("back arrow: email stage") << true << LoginViewModel::Stage::Email;
    QTest::newRow("challenge ended elsewhere: password stage")
        << false << LoginViewModel::Stage::Password;
}

void TestSignInViewModels::leavingTheChallenge()
{
    QFETCH(bool, throughBack);
    QFETCH(LoginViewModel::Stage, stage);

    const QString email =
        _stack->createUser(QStringLiteral("leave"), {SignInStack::demoWorkspace}, "totp");
    signInUpToChallenge(email);
    if (throughBack) {
        login().goBack();
    } else {
        // Ends the challenge behind the view-model's back, so the view-model has to follow the
        // controller's status on its own.
        controller().cancelMfa();
    }
    QCOMPARE(controller().status(), AuthStatus::unauthenticated);
    QCOMPARE(login().stage(), stage);

    // The next challenge opens with an empty code that submits by itself again.
    login().setCode(QStringLiteral("12"));
    // Neither address nor password is entered again: both survive leaving the challenge, even when
    // the back arrow led to the email stage.
    awaitTask(login().signIn());
    QCOMPARE(login().stage(), LoginViewModel::Stage::Mfa);
    QCOMPARE(login().code(), QString());
    login().setCode(_stack->codeFor(email));
    QVERIFY(spinUntil([this] { return controller().status() == AuthStatus::authenticated; }));
}

void TestSignInViewModels::pickerSwitchesOnlyToAnotherWorkspace()
{
    // Two workspaces and no second factor, so signing in leads straight to the picker.
    const QString email = _stack->createUser(
        QStringLiteral("picker"), {SignInStack::demoWorkspace, SignInStack::sideProjectWorkspace});
    login().setEmail(email);
    login().setPassword(QString::fromUtf8(SignInStack::password));
    // continueWithEmail() is skipped here; signIn() needs the address and password, not the
    // password stage.
    awaitTask(login().signIn());
    QCOMPARE(controller().status(), AuthStatus::workspacePicker);

    WorkspacePickerViewModel picker;
    picker.setController(&controller());
    const QVariantList cards = picker.cards();
    QCOMPARE(cards.size(), 2);
    QCOMPARE(cards[0].toMap().value("name").toString(), QStringLiteral("Ketravo Demo"));
    QCOMPARE(cards[0].toMap().value("subtitle").toString(),
             QStringLiteral("Member · Notes, Tasks"));
    QCOMPARE(cards[1].toMap().value("subtitle").toString(), QStringLiteral("Member · Notes"));

    // The current workspace is not switched to again.
    Workspace current = controller().pendingWorkspaces()->at(0);
    // The change is made to a copy, so the controller's own list still has its flags when it is
    // shown again below.
    current.isCurrent = true;
    picker.setWorkspaces({current});
    // A switch would make the controller announce a change, so zero signals after select() means
    // that none was attempted.
    QSignalSpy changes(&controller(), &AuthController::changed);
    awaitTask(picker.select(0));
    QCOMPARE(changes.count(), 0);

    // Back to the real list, where index 1 is the second workspace; choosing it completes the
    // sign-in.
    picker.setWorkspaces(*controller().pendingWorkspaces());
    awaitTask(picker.select(1));
    QCOMPARE(controller().status(), AuthStatus::authenticated);
}

QTEST_MAIN(TestSignInViewModels)
#include "test_signin_view_models.moc"
