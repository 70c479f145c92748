/*
 * Hosts the main UI engine's view and connects the host services to that engine's messenger. The
 * constructor restores the geometry, starts the engine and then installs the channel handlers,
 * keeping each service object as a member so that it lives as long as its handlers may be called.
 * A close request is caught by an event filter and turned into hiding, so the engine keeps running
 * behind a hidden window. Geometry passes through QSettings as one rectangle, written on close or
 * destruction and read at the next construction.
 */
#include "main_app_window.h"

#include "meeting_recorder.h"
#include "meeting_watcher.h"
#include "notification_bridge.h"
#include "pulse_microphone_activity.h"
#include "whisper_bridge.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>
#include <QSettings>
#include <algorithm>
#include <ketravo/runtime/app_library.h>

namespace ketravo::host {

namespace {

const QString geometryKey = QStringLiteral("MainWindow/geometry");
constexpr QSize defaultSize(1100, 720);

// Any overlap is enough. A frame saved at x = 2000 on a second screen fails once only a
// 1920-pixel-wide screen at x = 0 is left, so the window cannot open out of reach.
bool onSomeScreen(const QRect& frame)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.cbegin(), screens.cend(), [&](const QScreen* screen) {
        return screen->availableGeometry().intersects(frame);
    });
}

} // namespace

MainAppWindow::MainAppWindow(const runtime::AppLibrary& app, QObject* parent)
    : QObject(parent)
    , _engine(std::make_unique<runtime::UiEngine>(QStringLiteral("main"), QStringLiteral("main")))
{
    QQuickView& window = view();
    window.setTitle(QStringLiteral("Ketravo"));
    window.setMinimumSize(QSize(720, 480));
    _restoreGeometry();
    window.installEventFilter(this);
    _engine->run(app);

    // The app's composition root picks its own Linux services, so nothing is
    // registered for the engine here; the channels follow in their fixed order.
    runtime::MessengerEnd& host = _engine->messenger().hostEnd();
    installWhisperBridge(host);
    _meetingWatcher = std::make_unique<MeetingWatcher>(std::make_unique<PulseMicrophoneActivity>(),
                                                       MeetingAppScanner());
    _meetingWatcher->install(host);
    _notificationBridge = std::make_unique<NotificationBridge>();
    _notificationBridge->install(host);
    _meetingRecorder = std::make_unique<MeetingRecorder>(meetingRecordingsDirectory());
    _meetingRecorder->install(host);
    _quickDrawer = std::make_unique<QuickDrawerController>(app, &host, this);
    _quickDrawer->installChannel(host);
}

// The drawer goes before the main engine: it holds that engine's messenger.
MainAppWindow::~MainAppWindow()
{
    // Without this, a close event during teardown could still enter eventFilter() and emit
    // closed() from an object being destroyed.
    view().removeEventFilter(this);
    // A window hidden by a close has stored its geometry already; one that is still open has not.
    if (view().isVisible()) {
        _saveGeometry();
    }
    _quickDrawer.reset();
    // Reset by hand because _engine is declared first and would otherwise be destroyed last, after
    // the recorder, bridge and watcher whose handlers sit on its messenger.
    _engine.reset();
}

void MainAppWindow::show()
{
    QQuickView& window = view();
    window.show();
    window.raise();
    window.requestActivate();
}

bool MainAppWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &view() && event->type() == QEvent::Close) {
        // Ignoring the event tells Qt that the close was refused, and returning true keeps it from
        // the view's own handling. closed() comes last, so receivers find the window already
        // hidden.
        event->ignore();
        _saveGeometry();
        view().hide();
        emit closed();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void MainAppWindow::_restoreGeometry()
{
    QQuickView& window = view();
    // With nothing stored this is a null rectangle, which is not valid, so a first run takes the
    // default size and leaves the position to the window system.
    const QRect saved = QSettings().value(geometryKey).toRect();
    if (saved.isValid() && onSomeScreen(saved)) {
        window.resize(saved.size());
        window.setFramePosition(saved.topLeft());
    } else {
        window.resize(defaultSize);
    }
}

void MainAppWindow::_saveGeometry() const
{
    const QQuickView& window = _engine->view();
    // The rectangle pairs the frame's corner with the content's size, matching setFramePosition()
    // and resize() on restore. Storing position() instead would push the window down by the title
    // bar's height at each run.
    QSettings().setValue(geometryKey, QRect(window.framePosition(), window.size()));
}

} // namespace ketravo::host
