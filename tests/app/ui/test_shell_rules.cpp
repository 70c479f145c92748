// The shell's rules without a window: which screen the session gate shows for each
// status, the account name the home shell gets, and the home shell relay that does
// nothing until the home shell has handed over how to switch tabs.

#include "ui/shell/auth_gate_view_model.h"
#include "ui/shell/home_shell_controller.h"

#include <QJSEngine>
#include <QTest>

using namespace ketravo;
using Screen = AuthGateViewModel::Screen;

// Needed for the AuthStatus column in gateScreen_data(); the macro has to be used at global scope.
Q_DECLARE_METATYPE(AuthStatus)

class TestShellRules : public QObject
{
    Q_OBJECT

private slots:
    void gateScreen_data();
    void gateScreen();
    void accountName_data();
    void accountName();
    void homeShellRelay();
    void homeShellRelayFromQml();
};

// The offer flag matters only together with authenticated: true gives the enrollment screen and
// false gives Home. The last row pairs it with locked to show that it cannot replace the lock
// screen.
void TestShellRules::gateScreen_data()
{
    QTest::addColumn<AuthStatus>("status");
    QTest::addColumn<bool>("offer");
    QTest::addColumn<Screen>("screen");

    QTest::newRow("unknown") << AuthStatus::unknown << false << Screen::Splash;
    QTest::newRow("unauthenticated") << AuthStatus::unauthenticated << false << Screen::Login;
    QTest::newRow("second factor stays on login")
        << AuthStatus::mfaChallenge << false << Screen::Login;
    QTest::newRow("locked") << AuthStatus::locked << false << Screen::Lock;
    QTest::newRow("picker") << AuthStatus::workspacePicker << false << Screen::WorkspacePicker;
    QTest::newRow("unavailable") << AuthStatus::workspaceUnavailable << false
                                 << Screen::WorkspaceUnavailable;
    QTest::newRow("signed in, offer open")
        << AuthStatus::authenticated << true << Screen::BiometricEnrollment;
    QTest::newRow("signed in") << AuthStatus::authenticated << false << Screen::Home;
    QTest::newRow("offer only counts once signed in") << AuthStatus::locked << true << Screen::Lock;
}

void TestShellRules::gateScreen()
{
    QFETCH(AuthStatus, status);
    QFETCH(bool, offer);
    QFETCH(Screen, screen);

    // A static function of status and offer, so the rule is checked without a view model, a
    // controller or a session.
    QCOMPARE(AuthGateViewModel::screenFor(status, offer), screen);
}

void TestShellRules::accountName_data()
{
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("shown");

    // A null name, as before the profile has arrived, turns into the placeholder.
    QTest::newRow("no user yet") << QString() << "?";
    QTest::newRow("named") << "Demo User"
                           << "Demo User";
}

void TestShellRules::accountName()
{
    QFETCH(QString, displayName);
    QFETCH(QString, shown);

    QCOMPARE(AuthGateViewModel::accountNameOf(displayName), shown);
}

void TestShellRules::homeShellRelay()
{
    HomeShellController relay;
    // Called before a callback is set: it must return quietly, and the call is dropped, not kept
    // for later. The list compared below holds only the two calls made after setShowTab().
    relay.showTasksTab();
    QVERIFY(!relay.hasShowTab());

    QList<int> shown;
    relay.setShowTab([&shown](int tab) { shown << tab; });
    relay.showTasksTab();
    relay.showNotesTab();
    QCOMPARE(shown, (QList<int>{HomeShellController::tasksTab, HomeShellController::notesTab}));

    // A null function takes the callback away again. The next call is dropped, so the list keeps
    // its two entries.
    relay.setShowTab(nullptr);
    relay.showTasksTab();
    QCOMPARE(shown.size(), 2);
}

void TestShellRules::homeShellRelayFromQml()
{
    QJSEngine engine;
    HomeShellController relay;
    engine.globalObject().setProperty(QStringLiteral("relay"), engine.newQObject(&relay));
    // The relay lives on the stack and has no parent, so the engine would otherwise treat it as
    // its own and its garbage collector could delete it.
    QJSEngine::setObjectOwnership(&relay, QJSEngine::CppOwnership);
    engine.evaluate(
        QStringLiteral("var shown = [];"
                       "relay.setShowTabCallback(function (tab) { shown.push(tab); });"));
    relay.showTasksTab();
    // The "1" is the value of tasksTab as the script receives it. Changing that constant means
    // changing this text.
    QCOMPARE(engine.evaluate(QStringLiteral("shown.join(',')")).toString(), QStringLiteral("1"));

    // From QML, undefined clears the callback as nullptr does in C++. The script's array then
    // stays at one entry although showNotesTab() is called.
    engine.evaluate(QStringLiteral("relay.setShowTabCallback(undefined)"));
    QVERIFY(!relay.hasShowTab());
    relay.showNotesTab();
    QCOMPARE(engine.evaluate(QStringLiteral("shown.length")).toInt(), 1);
}

// Nothing here needs a window, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestShellRules)
#include "test_shell_rules.moc"
