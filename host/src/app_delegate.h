#pragma once
// The application as a whole: it owns the main window, the tray icon, the
// updater and the answers to later launches of `ketravo`.
//
// - showMainWindow brings the main window back, raised and focused (a later
//   launch, the desktop action "Show Main Window", Ctrl+0 in any of the
//   application's windows, the tray menu);
// - checkForUpdates runs a feed check that always answers with a notification
//   (the desktop action "Check for Updates…", the tray menu);
// - closing the main window hides it while a system tray shows the icon, and
//   quits the application where the desktop has no tray, since a hidden window
//   would leave a process the user can neither reach nor quit.

#include "desktop_notifier.h"
#include "instance_socket.h"
#include "main_app_window.h"
#include "updater.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace ketravo::host {

class AppDelegate : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QUrl updateFeed;
        bool trayAvailable = false;
    };

    AppDelegate(const runtime::AppLibrary& app, Options options,
                std::unique_ptr<DesktopNotifier> notifier, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Shows the main window and checks for updates: silently, unless the
    // launch itself asked for the check.
    void applicationDidFinishLaunching(InstanceRequest request);
    void showMainWindow();
    void checkForUpdates();

    // Answers the requests of later launches arriving at `server`.
    void serve(InstanceServer& server);

    MainAppWindow& mainWindow() { return *_window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _createTrayIcon();
    void _mainWindowClosed();

    Options _options;
    QNetworkAccessManager _network;
    std::unique_ptr<DesktopNotifier> _notifier;
    Updater _updater;
    std::unique_ptr<MainAppWindow> _window;
    std::unique_ptr<QMenu> _trayMenu;
    std::unique_ptr<QSystemTrayIcon> _trayIcon;
};

} // namespace ketravo::host
