#pragma once
// The main window: the view of the main UI engine, which runs the app's "main"
// entry point. Building it wires the host's end of every main-engine channel,
// in this order: "kt.whisper", "kt.meetingwatcher" with its events,
// "kt.notifications", "kt.meetingrecorder" with its amplitude events, the quick
// drawer controller (given this engine's messenger and this window) and
// "kt.quickdrawer".
//
// Closing the window only hides it and emits closed(); show() brings the same
// window back, raised and focused. Its place and size are kept in the settings
// and restored by the next run.

#include "quick_drawer_controller.h"

#include <QObject>
#include <ketravo/runtime/ui_engine.h>
#include <memory>

class QQuickView;

namespace ketravo::runtime {
class AppLibrary;
}

namespace ketravo::host {

class MeetingRecorder;
class MeetingWatcher;
class NotificationBridge;

class MainAppWindow : public QObject
{
    Q_OBJECT

public:
    explicit MainAppWindow(const runtime::AppLibrary& app, QObject* parent = nullptr);
    ~MainAppWindow() override;

    void show();
    runtime::UiEngine& engine() { return *_engine; }
    QQuickView& view() { return _engine->view(); }
    QuickDrawerController& quickDrawer() { return *_quickDrawer; }

signals:
    // The user closed the window; it is hidden now.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _restoreGeometry();
    void _saveGeometry() const;

    std::unique_ptr<runtime::UiEngine> _engine;
    std::unique_ptr<MeetingWatcher> _meetingWatcher;
    std::unique_ptr<NotificationBridge> _notificationBridge;
    std::unique_ptr<MeetingRecorder> _meetingRecorder;
    std::unique_ptr<QuickDrawerController> _quickDrawer;
};

} // namespace ketravo::host
