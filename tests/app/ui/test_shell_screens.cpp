// The window's frame on the test display: the session gate shows one screen per
// status as the session moves, the home page gets "?" until the profile arrives,
// and the message area keeps only the newest message.

#include "app/ketravo_theme.h"
#include "core/detached_task.h"
#include "screen_window.h"
#include "sign_in_stack.h"
#include "spin_until.h"

#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

// The QML modules are linked in statically. Importing their plugins here keeps the linker from
// dropping them, without which the QML imports would not resolve.
Q_IMPORT_QML_PLUGIN(Ketravo_Ui_SigninPlugin)
Q_IMPORT_QML_PLUGIN(Ketravo_Ui_ShellPlugin)

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::DevServerProcess;
using ketravo::test::ScreenWindow;
using ketravo::test::SignInStack;
using ketravo::test::spinUntil;

// Each test gets a fresh sign-in stack and QML engine, loads the shell through showShell() and
// then moves the session through the controller, reading the result from the visible items. The
// window is a local of the test, so it is gone before cleanup() destroys the engine and the stack.
class TestShellScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void gateFollowsTheSession();
    void accountNameWaitsForTheProfile();
    void newerMessageReplacesTheOlder();

private:
    AuthController& controller() { return _stack->controller(); }
    // Null when the QML did not load or the window did not become active, so callers check the
    // result before using it.
    std::unique_ptr<ScreenWindow> showShell();

    std::optional<DevServerProcess> _server;
    std::optional<SignInStack> _stack;
    std::unique_ptr<QQmlEngine> _engine;
};

void TestShellScreens::initTestCase()
{
    // The Controls style is fixed once the first QML using it has loaded, so it is chosen before
    // any engine exists.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    _server.emplace();
}

void TestShellScreens::init()
{
    _server->control(QStringLiteral("/__test/reset"));
    _stack.emplace(*_server);
    _engine = std::make_unique<QQmlEngine>();
    _engine->addImportPath(QStringLiteral("qrc:/"));
}

void TestShellScreens::cleanup()
{
    // The engine goes before the stack because QML objects it made may still be bound to the
    // stack's controller. The wait then lets detached tasks finish before the next test.
    _engine.reset();
    _stack.reset();
    QVERIFY(spinUntil([] { return detachedTasksRunning() == 0; }));
}

std::unique_ptr<ScreenWindow> TestShellScreens::showShell()
{
    auto window = std::make_unique<ScreenWindow>(
        *_engine,
        QUrl::fromLocalFile(QStringLiteral(KETRAVO_TEST_QML_DIR "/ShellUnderTest.qml")).toString(),
        QVariantMap{{QStringLiteral("controller"), QVariant::fromValue(&controller())},
                    {QStringLiteral("theme"), QVariant::fromValue(buildKetravoTheme())}},
        QSize(720, 560));
    if (!window->error().isEmpty()) {
        qWarning().noquote() << window->error();
        return nullptr;
    }
    return window->ready() ? std::move(window) : nullptr;
}

void TestShellScreens::gateFollowsTheSession()
{
    const QString email = _stack->createUser(QStringLiteral("gate"), {SignInStack::demoWorkspace});
    const auto shell = showShell();
    QVERIFY(shell);
    // bootstrap() has not run yet, so the session status is still unknown and the gate shows the
    // splash page.
    QVERIFY(shell->shows("splashPage"));
    shell->screenshot(QStringLiteral("shell-splash"));

    awaitTask(controller().bootstrap());
    QTRY_VERIFY(shell->shows("loginScreen"));
    QVERIFY(!shell->shows("splashPage"));
    shell->screenshot(QStringLiteral("shell-login"));

    awaitTask(controller().login(email, QString::fromUtf8(SignInStack::password)));
    QTRY_VERIFY(shell->shows("biometricEnrollmentScreen"));
    QVERIFY(!shell->shows("loginScreen"));
    shell->click(QStringLiteral("skipButton"));

    QTRY_VERIFY(shell->shows("homeStandIn"));
    // Without this check, two empty strings would make the comparison below pass.
    QVERIFY(!controller().userDisplayName().isEmpty());
    QCOMPARE(shell->text("homeAccountName"), controller().userDisplayName());
    shell->screenshot(QStringLiteral("shell-home"));

    awaitTask(controller().logout());
    QTRY_VERIFY(shell->shows("loginScreen"));
    QVERIFY(!shell->shows("homeStandIn"));
}

// A stored session opens the home page at once; the name follows the profile.
void TestShellScreens::accountNameWaitsForTheProfile()
{
    const QString email = _stack->createUser(QStringLiteral("later"), {SignInStack::demoWorkspace});
    // Without a reader there is no enrollment offer, so the session goes straight to Home.
    _stack->biometrics().available = false;
    awaitTask(controller().bootstrap());
    awaitTask(controller().login(email, QString::fromUtf8(SignInStack::password)));
    const QString name = controller().userDisplayName();
    QVERIFY(!name.isEmpty());
    // Builds a new controller over the same secrets: the session survives, the loaded profile does
    // not. References to the old controller are invalid from here on, so the shell is created
    // afterwards.
    _stack->restart();
    // Holds the profile answer back for 1.5 seconds, time enough to see the placeholder. The final
    // QTRY_COMPARE waits up to five seconds by default and so outlasts the delay.
    _server->control(QStringLiteral("/__test/faults"),
                     {{"method", "GET"}, {"path_prefix", "/api/v1/auth/me"}, {"delay_ms", 1500}});

    const auto shell = showShell();
    QVERIFY(shell);
    awaitTask(controller().bootstrap());
    QCOMPARE(controller().status(), AuthStatus::authenticated);
    QTRY_VERIFY(shell->shows("homeStandIn"));
    QCOMPARE(controller().userDisplayName(), QString());
    QCOMPARE(shell->text("homeAccountName"), QStringLiteral("?"));
    QTRY_COMPARE(shell->text("homeAccountName"), name);
}

void TestShellScreens::newerMessageReplacesTheOlder()
{
    const auto shell = showShell();
    QVERIFY(shell);
    QObject* messages = shell->root().property("messages").value<QObject*>();
    QVERIFY(messages);
    // Parameters of a QML function without types arrive as QVariant, so the arguments must be
    // passed as such for the call to find the method.
    QMetaObject::invokeMethod(messages, "show",
                              Q_ARG(QVariant, QStringLiteral("Couldn't save a note change: A")));
    QMetaObject::invokeMethod(messages, "show",
                              Q_ARG(QVariant, QStringLiteral("Couldn't save a note change: B")));
    // Checked without waiting: the message must be visible as soon as show() returns.
    QVERIFY(shell->shows("floatingMessage"));
    QCOMPARE(shell->text("floatingMessageText"), QStringLiteral("Couldn't save a note change: B"));
    shell->screenshot(QStringLiteral("shell-message"));

    shell->click(QStringLiteral("floatingMessageClose"));
    QVERIFY(!shell->shows("floatingMessage"));
}

QTEST_MAIN(TestShellScreens)
#include "test_shell_screens.moc"
