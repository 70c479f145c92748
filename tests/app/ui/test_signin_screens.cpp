// The sign-in screens on the test display, over the real session controller and
// dev server: each is driven by object name with keyboard and mouse and checked by
// what it shows; one screenshot per screen and stage goes to the build's
// screenshots folder.

#include "core/detached_task.h"
#include "screen_window.h"
#include "sign_in_stack.h"
#include "spin_until.h"

#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Ketravo_Ui_SigninPlugin)

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::DevServerProcess;
using ketravo::test::ScreenWindow;
using ketravo::test::SignInStack;
using ketravo::test::spinUntil;

namespace {

// show() appends the screen's name and ".qml" to this prefix.
const QString signIn = QStringLiteral("qrc:/Ketravo/Ui/Signin/");

} // namespace

// A test usually creates an account on the dev server, brings the controller to the status the
// screen is made for, loads that one screen with show() and drives it. There is no session gate
// here, so a screen stays loaded when the status moves on, and tests read the outcome from the
// controller.
class TestSignInScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginByKeyboard();
    void wrongPasswordShowsTheServersError();
    void tabFollowsReadingOrder_data();
    void tabFollowsReadingOrder();
    void secondFactorStage();
    void requiredSingleSignOn();
    void workspacePicker();
    void workspaceUnavailable();
    void lockScreenAsksByItself();
    void enrollmentOffer();

private:
    AuthController& controller() { return _stack->controller(); }
    // Null when the screen did not load or its window did not become active. The controller is
    // added to the given properties, so callers pass only what else the screen requires.
    std::unique_ptr<ScreenWindow> show(const QString& screen, QVariantMap properties = {});

    std::optional<DevServerProcess> _server;
    std::optional<SignInStack> _stack;
    std::unique_ptr<QQmlEngine> _engine;
};

void TestSignInScreens::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    _server.emplace();
}

void TestSignInScreens::init()
{
    _server->control(QStringLiteral("/__test/reset"));
    // A new stack also means a new in-memory secret store, so no session or unlock setting carries
    // over from the test before.
    _stack.emplace(*_server);
    _engine = std::make_unique<QQmlEngine>();
    _engine->addImportPath(QStringLiteral("qrc:/"));
}

void TestSignInScreens::cleanup()
{
    // QML objects may still refer to the controller, so the engine is destroyed before the stack
    // that owns it. Detached tasks then get time to end.
    _engine.reset();
    _stack.reset();
    QVERIFY(spinUntil([] { return detachedTasksRunning() == 0; }));
}

std::unique_ptr<ScreenWindow> TestSignInScreens::show(const QString& screen, QVariantMap properties)
{
    // The map is taken by value, so adding the controller leaves the caller's map alone.
    properties.insert(QStringLiteral("controller"), QVariant::fromValue(&controller()));
    auto window = std::make_unique<ScreenWindow>(*_engine, signIn + screen + QStringLiteral(".qml"),
                                                 properties);
    if (!window->error().isEmpty()) {
        qWarning().noquote() << window->error();
        return nullptr;
    }
    return window->ready() ? std::move(window) : nullptr;
}

// Return submits each stage, Escape goes one back, and the keys land where the
// stage needs them.
void TestSignInScreens::loginByKeyboard()
{
    const QString email = _stack->createUser(QStringLiteral("keys"), {SignInStack::demoWorkspace});
    // Finishes the start-up check first, so the login screen does not see the session change under
    // it.
    awaitTask(controller().bootstrap());
    const auto screen = show(QStringLiteral("LoginScreen"));
    QVERIFY(screen);
    QVERIFY(screen->shows("emailStage"));
    QVERIFY(!screen->shows("passwordStage"));
    // Typed keys go to whatever has the focus, so each stage waits for its field before typing.
    QTRY_VERIFY(screen->hasFocus("emailField"));
    QVERIFY(!screen->shows("emailError"));
    screen->screenshot(QStringLiteral("login-email"));

    // Text without an at sign is not accepted: Return leaves the email stage in place.
    screen->type(QStringLiteral("no-at-sign"));
    screen->press(Qt::Key_Return);
    QVERIFY(screen->shows("emailStage"));

    // Selects the refused text so that the address typed next replaces it instead of being added
    // to its end.
    screen->press(Qt::Key_A, Qt::ControlModifier);
    screen->type(email);
    screen->press(Qt::Key_Return);
    QTRY_VERIFY(screen->shows("passwordStage"));
    QCOMPARE(screen->text("enteredEmail"), email);
    QTRY_VERIFY(screen->hasFocus("passwordField"));
    QVERIFY(!screen->shows("requiredSsoButton"));
    screen->screenshot(QStringLiteral("login-password"));

    screen->press(Qt::Key_Escape);
    QVERIFY(screen->shows("emailStage"));
    QTRY_VERIFY(screen->hasFocus("emailField"));
    // Nothing is typed again before this Return, so it only leads on because the email field kept
    // its address when Escape went back.
    screen->press(Qt::Key_Return);
    QTRY_VERIFY(screen->hasFocus("passwordField"));

    screen->type(QString::fromUtf8(SignInStack::password));
    screen->press(Qt::Key_Return);
    QTRY_COMPARE(controller().status(), AuthStatus::authenticated);
}

void TestSignInScreens::wrongPasswordShowsTheServersError()
{
    const QString email = _stack->createUser(QStringLiteral("wrong"), {SignInStack::demoWorkspace});
    awaitTask(controller().bootstrap());
    const auto screen = show(QStringLiteral("LoginScreen"));
    QVERIFY(screen);
    QTRY_VERIFY(screen->hasFocus("emailField"));
    screen->type(email);
    // Uses the buttons where loginByKeyboard() uses Return, so both ways through the stages are
    // covered.
    screen->click(QStringLiteral("continueButton"));
    QTRY_VERIFY(screen->hasFocus("passwordField"));
    screen->type(QStringLiteral("not-the-password"));
    screen->click(QStringLiteral("signInButton"));
    QTRY_VERIFY(screen->shows("passwordError"));
    // The text must not be empty, or the comparison with the shown message would prove nothing.
    // Comparing with the controller's text avoids tying the test to the server's wording.
    QVERIFY(!controller().errorText().isEmpty());
    QCOMPARE(screen->item("passwordError")->property("message").toString(),
             controller().errorText());
    QCOMPARE(controller().status(), AuthStatus::unauthenticated);
    screen->screenshot(QStringLiteral("login-password-error"));

    // The toggle shows what was typed and says what it does next.
    QCOMPARE(screen->item("passwordVisibilityToggle")->property("tip").toString(),
             QStringLiteral("Show password"));
    screen->click(QStringLiteral("passwordVisibilityToggle"));
    QCOMPARE(screen->item("passwordVisibilityToggle")->property("tip").toString(),
             QStringLiteral("Hide password"));
    // Echo mode 0 is TextInput.Normal: the characters are shown as typed.
    QCOMPARE(screen->item("passwordField")->property("echoMode").toInt(), 0);
}

void TestSignInScreens::tabFollowsReadingOrder_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QStringList>("order");

    // An empty address means staying on the first stage. The list ends with its first name, so its
    // five entries stand for four Tab presses that close the circle.
    QTest::newRow("email stage") << QString()
                                 << QStringList{"googleButton", "microsoftButton", "emailField",
                                                "continueButton", "googleButton"};
    // No account is created for this address. The row relies on the dev server offering a provider
    // for it while still allowing a password, which puts the provider's button into the Tab order.
    QTest::newRow("password stage with a provider offered")
        << "kim@globex.ketravo.test"
        << QStringList{"passwordBackButton", "passwordField",      "passwordVisibilityToggle",
                       "signInButton",       "availableSsoButton", "passwordBackButton"};
}

void TestSignInScreens::tabFollowsReadingOrder()
{
    QFETCH(QString, email);
    QFETCH(QStringList, order);

    awaitTask(controller().bootstrap());
    const auto screen = show(QStringLiteral("LoginScreen"));
    QVERIFY(screen);
    QTRY_VERIFY(screen->hasFocus("emailField"));
    if (!email.isEmpty()) {
        screen->type(email);
        screen->press(Qt::Key_Return);
        QTRY_VERIFY(screen->hasFocus("passwordField"));
        screen->screenshot(QStringLiteral("login-password-sso-offered"));
    }
    // The stage puts the focus on its text field, which is not first in the order, so the walk has
    // to be started by hand.
    screen->item(order.first())->forceActiveFocus(Qt::TabFocusReason);
    // Starts at 1 because the first item already has the focus. A failure names the step, for
    // example "googleButton → microsoftButton".
    for (qsizetype i = 1; i < order.size(); ++i) {
        screen->press(Qt::Key_Tab);
        QVERIFY2(screen->hasFocus(order[i]), qPrintable(order[i - 1] + " → " + order[i]));
    }
}

void TestSignInScreens::secondFactorStage()
{
    // The method "totp" makes the server ask for an authenticator code after the password, so the
    // login does not finish at that stage.
    const QString email = _stack->createUser(QStringLiteral("code"), {SignInStack::demoWorkspace},
                                             QStringLiteral("totp"));
    awaitTask(controller().bootstrap());
    const auto screen = show(QStringLiteral("LoginScreen"));
    QVERIFY(screen);
    QTRY_VERIFY(screen->hasFocus("emailField"));
    screen->type(email);
    screen->press(Qt::Key_Return);
    QTRY_VERIFY(screen->hasFocus("passwordField"));
    screen->type(QString::fromUtf8(SignInStack::password));
    screen->press(Qt::Key_Return);

    QTRY_VERIFY(screen->shows("mfaStage"));
    QTRY_VERIFY(screen->hasFocus("codeField"));
    QCOMPARE(screen->text("mfaTitle"), QStringLiteral("Verify it's you"));
    QCOMPARE(screen->text("mfaSubText"),
             QStringLiteral("Open your authenticator app and enter the 6-digit code."));
    // An authenticator app makes its own codes, so there is nothing to send again; getting the
    // code by email is offered instead.
    QVERIFY(!screen->shows("sendNewCodeLink"));
    QVERIFY(screen->shows("emailInsteadLink"));
    screen->screenshot(QStringLiteral("login-mfa"));

    // Letters are refused; the sixth digit submits by itself.
    const QString code = _stack->codeFor(email);
    // A fixed wrong code could happen to be the right one. Zeros are used unless the real code is
    // 000000, in which case ones are.
    const QString wrong =
        code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    // Eight keys are typed but only six digits remain in the field, and Return is not pressed. The
    // error can therefore only come from the automatic submit, and the refused code stays visible.
    screen->type(QStringLiteral("ab") + wrong);
    QTRY_VERIFY(screen->shows("mfaError"));
    QCOMPARE(screen->text("codeField"), wrong);
    screen->screenshot(QStringLiteral("login-mfa-error"));

    // Escape leaves the second factor altogether: it goes back to the email stage, not to the
    // password, and the session returns to unauthenticated.
    screen->press(Qt::Key_Escape);
    QTRY_VERIFY(screen->shows("emailStage"));
    QCOMPARE(controller().status(), AuthStatus::unauthenticated);
}

void TestSignInScreens::requiredSingleSignOn()
{
    awaitTask(controller().bootstrap());
    const auto screen = show(QStringLiteral("LoginScreen"));
    QVERIFY(screen);
    QTRY_VERIFY(screen->hasFocus("emailField"));
    // No account is created here; the test relies on the dev server requiring single sign-on for
    // this address.
    screen->type(QStringLiteral("kim@acme.ketravo.test"));
    screen->press(Qt::Key_Return);

    QTRY_VERIFY(screen->shows("passwordStage"));
    QVERIFY(screen->shows("ssoRequiredText"));
    QCOMPARE(screen->text("ssoRequiredText"),
             QStringLiteral("This workspace requires single sign-on."));
    QVERIFY(screen->shows("requiredSsoButton"));
    QCOMPARE(screen->text("requiredSsoButton"), QStringLiteral("Continue with Microsoft"));
    QVERIFY(!screen->shows("passwordField"));
    QVERIFY(!screen->shows("signInButton"));
    // Nothing was clicked, so the screen itself sent the user to the browser, exactly once.
    QTRY_COMPARE(_stack->browser().opened.size(), 1);
    QTRY_VERIFY(!controller().busy());
    screen->screenshot(QStringLiteral("login-sso-required"));
}

void TestSignInScreens::workspacePicker()
{
    // Two memberships with usable workspaces keep the login from choosing by itself, so it ends in
    // the picker status checked below.
    const QString email = _stack->createUser(
        QStringLiteral("picker"), {SignInStack::demoWorkspace, SignInStack::sideProjectWorkspace});
    awaitTask(controller().bootstrap());
    awaitTask(controller().login(email, QString::fromUtf8(SignInStack::password)));
    QCOMPARE(controller().status(), AuthStatus::workspacePicker);

    const QString explanation = QStringLiteral(
        "More than one of your workspaces has Notes or Tasks. Choose which one to use.");
    const auto screen = show(QStringLiteral("WorkspacePickerScreen"),
                             {{QStringLiteral("explanation"), explanation}});
    QVERIFY(screen);
    QCOMPARE(screen->text("pickerTitle"), QStringLiteral("Choose a workspace"));
    QCOMPARE(screen->text("pickerExplanation"), explanation);
    QVERIFY(!screen->shows("pickerError"));
    // Cards are numbered from zero, so workspaceCard1 is the second workspace, and its being shown
    // means that both are listed.
    QTRY_VERIFY(screen->shows("workspaceCard1"));
    // The products listed come from the dev server's workspaces. The cards keep the order given to
    // createUser(): the demo workspace first, the side project second.
    QCOMPARE(screen->text("workspaceSubtitle0"), QStringLiteral("Member · Notes, Tasks"));
    QCOMPARE(screen->text("workspaceSubtitle1"), QStringLiteral("Member · Notes"));
    screen->screenshot(QStringLiteral("workspace-picker"));

    screen->click(QStringLiteral("workspaceCard1"));
    QTRY_COMPARE(controller().status(), AuthStatus::authenticated);
}

void TestSignInScreens::workspaceUnavailable()
{
    // An account without memberships can log in, but there is no workspace to open.
    const QString email = _stack->createUser(QStringLiteral("nowhere"), {});
    awaitTask(controller().bootstrap());
    awaitTask(controller().login(email, QString::fromUtf8(SignInStack::password)));
    QCOMPARE(controller().status(), AuthStatus::workspaceUnavailable);

    const auto screen = show(QStringLiteral("WorkspaceUnavailableScreen"));
    QVERIFY(screen);
    QCOMPARE(screen->text("unavailableTitle"), QStringLiteral("No workspace available"));
    QTRY_VERIFY(screen->hasFocus("tryAgainButton"));
    screen->screenshot(QStringLiteral("workspace-unavailable"));

    // The focused "try again" button takes the Return key. The account still has no workspace, so
    // the new attempt ends in the same status.
    screen->press(Qt::Key_Return);
    QTRY_VERIFY(!controller().busy());
    QCOMPARE(controller().status(), AuthStatus::workspaceUnavailable);

    screen->click(QStringLiteral("signOutButton"));
    QTRY_COMPARE(controller().status(), AuthStatus::unauthenticated);
}

// A stored session behind an enabled fingerprint unlock: the screen asks once by
// itself, a refusal leaves it ready, the button asks again.
void TestSignInScreens::lockScreenAsksByItself()
{
    const QString email =
        _stack->createUser(QStringLiteral("locked"), {SignInStack::demoWorkspace});
    awaitTask(controller().bootstrap());
    awaitTask(controller().login(email, QString::fromUtf8(SignInStack::password)));
    // Turns the unlock on directly in the secret store, without going through the enrollment
    // screen. The controller made by restart() then finds this setting next to the stored session
    // and starts locked.
    _stack->secrets().put(QStringLiteral("ketravo.biometric.unlock.enabled"),
                          QStringLiteral("true"));
    _stack->restart();
    awaitTask(controller().bootstrap());
    QCOMPARE(controller().status(), AuthStatus::locked);

    const auto screen = show(QStringLiteral("LockScreen"));
    QVERIFY(screen);
    QTRY_COMPARE(_stack->biometrics().asked, 1);
    // The status is locked during the request as well, so the checks wait for it to end and then
    // show the state after the refusal.
    QTRY_VERIFY(!controller().busy());
    QCOMPARE(controller().status(), AuthStatus::locked);
    QCOMPARE(screen->text("lockTitle"), QStringLiteral("Welcome back"));
    QCOMPARE(screen->text("lockText"), QStringLiteral("Unlock Ketravo with fingerprint"));
    QCOMPARE(screen->text("unlockButton"), QStringLiteral("Unlock with fingerprint"));
    QVERIFY(screen->item("unlockButton")->isEnabled());
    screen->screenshot(QStringLiteral("lock"));

    _stack->biometrics().answer = true;
    screen->click(QStringLiteral("unlockButton"));
    QTRY_COMPARE(controller().status(), AuthStatus::authenticated);
    // Exactly two requests: one by the screen and one by the button. The refusal did not make the
    // screen ask again by itself.
    QCOMPARE(_stack->biometrics().asked, 2);
}

void TestSignInScreens::enrollmentOffer()
{
    const QString email = _stack->createUser(QStringLiteral("enrol"), {SignInStack::demoWorkspace});
    awaitTask(controller().bootstrap());
    awaitTask(controller().login(email, QString::fromUtf8(SignInStack::password)));
    QVERIFY(controller().offerBiometricEnrollment());

    const auto screen = show(QStringLiteral("BiometricEnrollmentScreen"));
    QVERIFY(screen);
    QCOMPARE(screen->text("enrollmentTitle"), QStringLiteral("Enable fingerprint unlock?"));
    QCOMPARE(screen->text("enrollmentText"),
             QStringLiteral("Use fingerprint unlock to unlock Ketravo next time instead of "
                            "signing in again. You can change this anytime in your profile."));
    QCOMPARE(screen->text("enableButton"), QStringLiteral("Enable fingerprint unlock"));
    screen->screenshot(QStringLiteral("biometric-enrollment"));

    screen->click(QStringLiteral("skipButton"));
    QTRY_VERIFY(!controller().offerBiometricEnrollment());
    // Skipping is stored as an explicit "false" and not left unset. It is the same entry that
    // lockScreenAsksByItself() sets to "true".
    QCOMPARE(_stack->secrets().entry(QStringLiteral("ketravo.biometric.unlock.enabled")),
             QStringLiteral("false"));
}

QTEST_MAIN(TestSignInScreens)
#include "test_signin_screens.moc"
