/*
 * Runs the app's entry points in real windows and checks what they put on screen. One library,
 * loaded once, serves all cases, and each case builds its own window or engine from it. A case
 * waits for its window to be exposed, looks for QML items by object name, and ends with a
 * screenshot, except for the case that expects run() to throw.
 */
#include "main_app_window.h"

#include <QDir>
#include <QFontInfo>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <ketravo/runtime/app_library.h>

using namespace ketravo;

namespace {

// The root is compared by itself because findChild() searches only below it. Returns null if
// nothing matches or the view has no root yet, so callers can poll with it.
QQuickItem* findItem(QQuickView& view, const char* objectName)
{
    QQuickItem* root = view.rootObject();
    if (root && root->objectName() == QLatin1String(objectName)) {
        return root;
    }
    return root ? root->findChild<QQuickItem*>(QLatin1String(objectName)) : nullptr;
}

void saveScreenshot(QQuickView& view, const QString& name)
{
    QDir().mkpath(QStringLiteral(KETRAVO_SCREENSHOT_DIR));
    const QImage image = view.grabWindow();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(QStringLiteral(KETRAVO_SCREENSHOT_DIR "/%1.png").arg(name)));
}

} // namespace

class TestUiEngines : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mainWindowShowsTheSessionsFirstScreen();
    void drawerEngineRunsItsOwnEntryPoint();
    void missingEntryPointIsReported();

private:
    std::unique_ptr<runtime::AppLibrary> _app;
};

void TestUiEngines::initTestCase()
{
    _app = std::make_unique<runtime::AppLibrary>(QStringLiteral(KETRAVO_APP_LIBRARY_PATH));
}

// The session gate shows the splash while the session is restored, then the first
// screen: the login screen, or the home page when a test running in the same
// session left a signed-in account in the keychain.
void TestUiEngines::mainWindowShowsTheSessionsFirstScreen()
{
    host::MainAppWindow window(*_app);
    window.show();
    QQuickView& view = window.engine().view();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QCOMPARE(view.title(), "Ketravo");
    QVERIFY2(view.errors().isEmpty(), qPrintable(view.errors().value(0).toString()));
    QVERIFY(findItem(view, "authGate"));
    QTRY_VERIFY(findItem(view, "loginScreen") || findItem(view, "homeShell"));
    // Checked after the wait: the splash must have given way to the first screen, not lie beside
    // it.
    QVERIFY(!findItem(view, "splashPage"));

    // Material dark: the window is painted dark, and the text font is Inter.
    QVERIFY(view.color().lightness() < 60);
    const QFont font = view.rootObject()->property("font").value<QFont>();
    // QFontInfo tells which font is really used after matching; QFont::family() would repeat the
    // requested name even if that font were not installed.
    QCOMPARE(QFontInfo(font).family(), "Inter");

    saveScreenshot(view, "main_window_login");
}

void TestUiEngines::drawerEngineRunsItsOwnEntryPoint()
{
    // Built without a main window, which shows that the drawer's entry point can run alone.
    runtime::UiEngine drawer(QStringLiteral("quick_drawer"), QStringLiteral("quickDrawerMain"));
    drawer.run(*_app);
    QQuickView& view = drawer.view();
    view.resize(360, 520);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY2(view.errors().isEmpty(), qPrintable(view.errors().value(0).toString()));
    QVERIFY(findItem(view, "quickDrawerApp"));
    QVERIFY(!findItem(view, "splashPage"));
    saveScreenshot(view, "quick_drawer");
}

void TestUiEngines::missingEntryPointIsReported()
{
    runtime::UiEngine engine(QStringLiteral("other"), QStringLiteral("noSuchEntry"));
    // The unknown name is reported when the engine is run, not when it is constructed.
    QVERIFY_THROWS_EXCEPTION(runtime::AppLibraryError, engine.run(*_app));
}

QTEST_MAIN(TestUiEngines)
#include "test_ui_engines.moc"
