/*
 * Opens and closes the drawer panel and carries requests between two engines. Calls from the main
 * engine act directly on the panel or the main window; calls from the drawer engine are passed on
 * to the main engine, some after swapping the panel for the main window. The first toggle builds
 * engine and panel together, so hiding an unbuilt drawer does nothing. Both channel handlers watch
 * the controller through a QPointer and give an empty answer once it is gone.
 */
#include "quick_drawer_controller.h"

#include "main_app_window.h"
#include "panel_position.h"
#include "send_without_reply.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>
#include <ketravo/runtime/channel_errors.h>
#include <ketravo/runtime/method_channel.h>

namespace ketravo::host {

namespace {

const QString quickDrawerChannel = QStringLiteral("kt.quickdrawer");
const QString bridgeChannel = QStringLiteral("kt.drawerbridge");
const QString mainSyncChannel = QStringLiteral("kt.mainsync");
const QString lifecycleChannel = QStringLiteral("kt.quickdrawer.lifecycle");

std::optional<QPoint> underThePointer()
{
    QList<ScreenArea> screens;
    qsizetype primary = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen == QGuiApplication::primaryScreen()) {
            // The size before the append is the index this screen is about to get: if the primary
            // screen comes second, one entry is there already and `primary` becomes 1. It stays 0
            // when no screen matches.
            primary = screens.size();
        }
        screens.append({screen->geometry(), screen->availableGeometry()});
    }
    // The pointer is read at each call, so the panel opens where the pointer is now, not where it
    // was last time.
    return panelTopLeft(QCursor::pos(), QuickDrawerController::panelSize, screens, primary);
}

} // namespace

QuickDrawerController::QuickDrawerController(const runtime::AppLibrary& app,
                                             runtime::MessengerEnd* mainMessenger,
                                             MainAppWindow* mainWindow, QObject* parent)
    : QObject(parent)
    , _app(app)
    , _mainMessenger(mainMessenger)
    , _mainWindow(mainWindow)
{}

// The panel wraps the engine's view, so it goes first.
QuickDrawerController::~QuickDrawerController()
{
    _panel.reset();
    _engine.reset();
}

void QuickDrawerController::installChannel(runtime::MessengerEnd& messenger)
{
    runtime::MethodChannel(messenger, quickDrawerChannel)
        .setMethodCallHandler(
            [controller = QPointer(this)](runtime::MethodCall call) -> QCoro::Task<QVariant> {
                if (controller) {
                    controller->_answerQuickDrawer(call);
                }
                co_return QVariant();
            });
}

void QuickDrawerController::_answerQuickDrawer(const runtime::MethodCall& call)
{
    if (call.method == QLatin1String("toggle")) {
        toggle();
    } else if (call.method == QLatin1String("hide")) {
        hide();
    } else if (call.method == QLatin1String("showMainWindow")) {
        showMainWindow();
    } else {
        // Thrown inside the handler's coroutine, so an unknown method ends that call with an error
        // instead of the empty answer.
        throw runtime::NotImplementedError(quickDrawerChannel, call.method);
    }
}

void QuickDrawerController::toggle()
{
    // Visibility decides, not existence: a built panel that was hidden in any way opens again with
    // a single toggle.
    if (_panel && _panel->isVisible()) {
        _panel->hide();
        return;
    }
    if (!_panel) {
        _build();
    }
    // The position is empty when there is no screen; showAt() receives it as it is.
    _panel->showAt(underThePointer());
}

void QuickDrawerController::hide()
{
    if (_panel) {
        _panel->hide();
    }
}

void QuickDrawerController::showMainWindow()
{
    // The QPointer turns null when the window is destroyed, and the request is then dropped.
    if (_mainWindow) {
        _mainWindow->show();
    }
}

// The order matters: the panel wraps the engine's view, so the engine is made first, and it starts
// running last.
void QuickDrawerController::_build()
{
    _engine = std::make_unique<runtime::UiEngine>(QStringLiteral("quick_drawer"),
                                                  QStringLiteral("quickDrawerMain"));
    _engine->view().setTitle(QStringLiteral("Ketravo"));
    _panel = std::make_unique<KeyablePanel>(_engine->view(), panelSize);
    runtime::MessengerEnd& drawer = _engine->messenger().hostEnd();
    runtime::MethodChannel(drawer, bridgeChannel)
        .setMethodCallHandler(
            [controller = QPointer(this)](runtime::MethodCall call) -> QCoro::Task<QVariant> {
                // A request that outlives the controller is still answered.
                if (controller) {
                    controller->_answerBridge(call);
                }
                co_return QVariant();
            });
    // The lambda can rely on `_engine`: the signal comes from `_panel`, which the destructor
    // destroys before the engine.
    connect(_panel.get(), &KeyablePanel::becameKey, this, [this] {
        sendWithoutReply(_engine->messenger().hostEnd(), lifecycleChannel,
                         QStringLiteral("didShow"));
    });
    // Started once the bridge handler and the focus connection are in place, so the drawer's first
    // request already finds its handler.
    _engine->run(_app);
}

void QuickDrawerController::_answerBridge(const runtime::MethodCall& call)
{
    // A sync leaves both windows as they are, so the drawer stays open.
    if (call.method == QLatin1String("syncNow")) {
        _forwardToMain(call.method);
    } else if (call.method == QLatin1String("startVoiceNote") ||
               call.method == QLatin1String("openNote") ||
               call.method == QLatin1String("openTask")) {
        // The panel goes away and the main window is raised before the request is sent, so its
        // effect shows in a window the user can see.
        hide();
        showMainWindow();
        // "startVoiceNote" goes on without arguments, whatever the drawer sent; the other two keep
        // theirs unchanged.
        _forwardToMain(call.method, call.method == QLatin1String("startVoiceNote")
                                        ? QVariant()
                                        : call.arguments);
    } else {
        throw runtime::NotImplementedError(bridgeChannel, call.method);
    }
}

// Only ever reached once the panel is built: the bridge exists from then on.
void QuickDrawerController::_forwardToMain(const QString& method, const QVariant& arguments)
{
    // Without a main messenger "syncNow" has no effect at all.
    if (_mainMessenger) {
        sendWithoutReply(*_mainMessenger, mainSyncChannel, method, arguments);
    }
}

} // namespace ketravo::host
