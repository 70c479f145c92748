// The quick drawer under the test display: built on the first toggle, shown
// under the pointer, hidden when another window takes focus, and the drawer's
// requests relayed to the main engine.

#include "await_task.h"
#include "main_app_window.h"
#include "spin_until.h"

#include <QCursor>
#include <QDir>
#include <QQuickView>
#include <QTest>
#include <ketravo/runtime/app_library.h>
#include <ketravo/runtime/method_channel.h>

using namespace ketravo;
using test::awaitTask;
using test::spinUntil;

namespace {

// One call as it arrived; a call sent without arguments is held with a null QVariant.
struct ReceivedCall
{
    QString method;
    QVariant arguments;
};

// Records every call a channel receives on the app's end and answers null.
void recordCalls(runtime::MessengerEnd& app, const QString& channel,
                 std::shared_ptr<QList<ReceivedCall>> calls)
{
    // The channel object is a temporary: the handler stays registered with the messenger end after
    // it is gone. The handler shares ownership of the list, so a call that comes in late still has
    // a list to go to.
    runtime::MethodChannel(app, channel)
        .setMethodCallHandler([calls](runtime::MethodCall call) -> QCoro::Task<QVariant> {
            calls->append({call.method, call.arguments});
            // The null answer completes the sender's call, which would otherwise stay open.
            co_return QVariant();
        });
}

// Runs the event loop until the reply is in, so callers read it like a plain function result. An
// error reply comes out of here as an exception.
QVariant invoke(runtime::MessengerEnd& app, const QString& channel, const QString& method,
                const QVariant& arguments = {})
{
    return awaitTask(runtime::MethodChannel(app, channel).invokeMethod(method, arguments));
}

// A failed QVERIFY marks the test as failed but returns from this helper only; the calling case
// goes on.
void saveScreenshot(QQuickView& view, const QString& name)
{
    QDir().mkpath(QStringLiteral(KETRAVO_SCREENSHOT_DIR));
    const QImage image = view.grabWindow();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(QStringLiteral(KETRAVO_SCREENSHOT_DIR "/%1.png").arg(name)));
}

} // namespace

// The cases share one main window and one drawer, and Qt Test runs the slots in the order they are
// declared. The first-toggle case has to stay first, because it expects that no drawer engine
// exists yet. init() brings focus and the recorded calls back to a known state before each case
// and each data row.
class TestQuickDrawer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void firstToggleBuildsTheDrawerUnderThePointer();
    void toggleShowsAndHidesAndEachShowingSaysDidShow();
    void focusOnAnotherWindowHidesThePanel();
    void drawerRequestsHideThePanelAndForwardOnce_data();
    void drawerRequestsHideThePanelAndForwardOnce();
    void syncNowForwardsWithoutTouchingTheWindows();
    void withoutMainSenderRequestsAreAnsweredAndNotForwarded();

private:
    runtime::MessengerEnd& _mainApp() { return _window->engine().messenger().appEnd(); }
    // Usable only once a toggle has built the drawer: engine() is null before that. The same holds
    // for _panel().
    runtime::MessengerEnd& _drawerApp()
    {
        return _window->quickDrawer().engine()->messenger().appEnd();
    }
    host::KeyablePanel& _panel() { return *_window->quickDrawer().panel(); }
    // Goes through the channel, as a request from the main app would, so the route to the
    // controller is tested along with the controller.
    void _toggle()
    {
        invoke(_mainApp(), QStringLiteral("kt.quickdrawer"), QStringLiteral("toggle"));
    }
    void _showPanel();

    // Declared before the window, so it is destroyed after it; the window is built from this
    // library.
    std::unique_ptr<runtime::AppLibrary> _app;
    std::unique_ptr<host::MainAppWindow> _window;
    std::shared_ptr<QList<ReceivedCall>> _mainSync;
};

// One main window for all cases: the drawer engine, once built, stays.
void TestQuickDrawer::initTestCase()
{
    // Qt's standard paths contain this name, so it is set before the window is built.
    QCoreApplication::setApplicationName(QStringLiteral("ketravo-test-quick-drawer"));
    _app = std::make_unique<runtime::AppLibrary>(QStringLiteral(KETRAVO_APP_LIBRARY_PATH));
    _window = std::make_unique<host::MainAppWindow>(*_app);
    _mainSync = std::make_shared<QList<ReceivedCall>>();
    // What the drawer has forwarded to the main engine ends up in this list.
    recordCalls(_mainApp(), QStringLiteral("kt.mainsync"), _mainSync);
}

void TestQuickDrawer::cleanupTestCase()
{
    // Takes the window down while _app still holds the library.
    _window.reset();
}

void TestQuickDrawer::init()
{
    // Settled focus first: a late activation of the main window would hide the panel.
    _window->quickDrawer().hide();
    _window->show();
    QVERIFY(QTest::qWaitForWindowActive(&_window->view()));
    // Cleared last, so calls that came in while the focus settled do not count; the cases compare
    // exact sizes.
    _mainSync->clear();
}

// Leaves the panel visible and active from either state. It toggles only if the panel is missing
// or hidden, since a toggle on a visible panel would hide it. The null check comes first because
// _panel() dereferences the pointer.
void TestQuickDrawer::_showPanel()
{
    if (!_window->quickDrawer().panel() || !_panel().isVisible()) {
        _toggle();
    }
    QVERIFY(QTest::qWaitForWindowActive(&_panel().view()));
}

void TestQuickDrawer::firstToggleBuildsTheDrawerUnderThePointer()
{
    QVERIFY(!_window->quickDrawer().engine());
    QCursor::setPos(QPoint(100, 10));
    // Moving the pointer may take a moment to be reported, and the toggle must not place the panel
    // by the old position.
    QTRY_COMPARE(QCursor::pos(), QPoint(100, 10));
    _toggle();

    runtime::UiEngine* engine = _window->quickDrawer().engine();
    QVERIFY(engine);
    QCOMPARE(engine->name(), "quick_drawer");
    QCOMPARE(engine->entryPoint(), "quickDrawerMain");
    QQuickView& view = _panel().view();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    // At 360 by 460 from (8, 4) the panel covers x 8 to 367 and y 4 to 463, so the pointer at
    // (100, 10) lies over it.
    QCOMPARE(view.size(), QSize(360, 460));
    // The test display has no panels: the available area is the whole screen.
    QCOMPARE(view.position(), QPoint(8, 4));
    // testFlags() is true only if every flag in the set is present.
    QVERIFY(view.flags().testFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
    // An empty mask would mean that the window has no shape of its own.
    QVERIFY(!view.mask().isEmpty());
    // value(0) gives a default error for an empty list, where at(0) would assert.
    QVERIFY2(view.errors().isEmpty(), qPrintable(view.errors().value(0).toString()));
    saveScreenshot(view, "quick_drawer_panel");
    saveScreenshot(_window->view(), "main_window");
}

void TestQuickDrawer::toggleShowsAndHidesAndEachShowingSaysDidShow()
{
    _showPanel();
    runtime::UiEngine* engine = _window->quickDrawer().engine();
    auto lifecycle = std::make_shared<QList<ReceivedCall>>();
    recordCalls(_drawerApp(), QStringLiteral("kt.quickdrawer.lifecycle"), lifecycle);

    // Hides the panel, so that the loop below starts with a showing.
    _toggle();
    QVERIFY(!_panel().isVisible());
    // The first showing's "didShow" was on its way before the recorder existed.
    lifecycle->clear();
    for (int showing = 1; showing <= 2; ++showing) {
        _toggle();
        QVERIFY(_panel().isVisible());
        // The message comes in through the event loop, after the toggle was answered. The count
        // has to equal the number of the showing: 1 after the first, 2 after the second.
        QVERIFY(spinUntil([&] { return lifecycle->size() == showing; }));
        QCOMPARE(lifecycle->last().method, "didShow");
        QCOMPARE(lifecycle->last().arguments, QVariant());
        _toggle();
        QVERIFY(!_panel().isVisible());
    }
    // The drawer engine is built once and kept.
    QCOMPARE(_window->quickDrawer().engine(), engine);
}

void TestQuickDrawer::focusOnAnotherWindowHidesThePanel()
{
    _showPanel();
    QWindow other;
    other.resize(200, 200);
    // The window lives until the end of the case, so focus has somewhere to be while the panel
    // reacts.
    other.show();
    other.requestActivate();
    QTRY_VERIFY(!_panel().isVisible());
}

void TestQuickDrawer::drawerRequestsHideThePanelAndForwardOnce_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("arguments");
    QTest::addColumn<QVariant>("forwarded");

    const QVariant note(QVariantMap{{"id", "note-1"}});
    QTest::newRow("startVoiceNote") << "startVoiceNote" << QVariant() << QVariant();
    // Arguments given to startVoiceNote are not passed on: the note goes in and null is expected
    // at the main engine. The other two methods pass theirs unchanged.
    QTest::newRow("startVoiceNote with arguments") << "startVoiceNote" << note << QVariant();
    QTest::newRow("openNote") << "openNote" << note << note;
    QTest::newRow("openTask") << "openTask" << QVariant(QVariantMap{{"id", "task-1"}})
                              << QVariant(QVariantMap{{"id", "task-1"}});
}

void TestQuickDrawer::drawerRequestsHideThePanelAndForwardOnce()
{
    QFETCH(QString, method);
    QFETCH(QVariant, arguments);
    QFETCH(QVariant, forwarded);

    _showPanel();
    // Hidden on purpose, so that its being visible below can only come from the request.
    _window->view().hide();
    QCOMPARE(invoke(_drawerApp(), QStringLiteral("kt.drawerbridge"), method, arguments),
             QVariant());
    QVERIFY(!_panel().isVisible());
    QVERIFY(_window->view().isVisible());

    // A later request arrives after any second copy of this one would have.
    invoke(_drawerApp(), QStringLiteral("kt.drawerbridge"), QStringLiteral("syncNow"));
    // Waits for two or more, so a surplus call fails the exact comparison that follows instead of
    // running into the time limit. With a second copy, index 1 would hold the request again and
    // not syncNow.
    QVERIFY(spinUntil([&] { return _mainSync->size() >= 2; }));
    QCOMPARE(_mainSync->size(), 2);
    QCOMPARE(_mainSync->at(0).method, method);
    QCOMPARE(_mainSync->at(0).arguments, forwarded);
    QCOMPARE(_mainSync->at(1).method, "syncNow");
}

void TestQuickDrawer::syncNowForwardsWithoutTouchingTheWindows()
{
    _showPanel();
    QCOMPARE(invoke(_drawerApp(), QStringLiteral("kt.drawerbridge"), QStringLiteral("syncNow")),
             QVariant());
    QVERIFY(spinUntil([&] { return _mainSync->size() == 1; }));
    QCOMPARE(_mainSync->at(0).method, "syncNow");
    // The other requests hide the panel; this one has to leave it open.
    QVERIFY(_panel().isVisible());
}

void TestQuickDrawer::withoutMainSenderRequestsAreAnsweredAndNotForwarded()
{
    // A controller of its own with null for both pointers, so the shared window and its recorder
    // play no part.
    host::QuickDrawerController controller(*_app, nullptr, nullptr);
    controller.toggle();
    QVERIFY(controller.panel()->isVisible());
    // Read after toggle(), which builds the engine.
    runtime::MessengerEnd& drawer = controller.engine()->messenger().appEnd();
    QCOMPARE(invoke(drawer, QStringLiteral("kt.drawerbridge"), QStringLiteral("openNote"),
                    QVariantMap{{"id", "note-1"}}),
             QVariant());
    QVERIFY(!controller.panel()->isVisible());
    // A request with nobody to forward it to still gets its null answer, so the drawer's call
    // completes.
    QCOMPARE(invoke(drawer, QStringLiteral("kt.drawerbridge"), QStringLiteral("syncNow")),
             QVariant());
}

QTEST_MAIN(TestQuickDrawer)
#include "test_quick_drawer.moc"
