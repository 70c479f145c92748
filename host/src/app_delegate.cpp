/*
 * Ties the window, the tray and the updater together. Requests come from the tray menu, from
 * Ctrl+0 and from later launches through the instance server, and end in the methods that show the
 * window or start an update check. The checks are coroutines that can outlive the call that
 * started them, so a wrapper catches their errors. When the window reports that it closed, the
 * tray option decides whether the application quits.
 */
#include "app_delegate.h"

#include "host_logging.h"

#include <QApplication>
#include <QDebug>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QQuickView>
#include <QSystemTrayIcon>

namespace ketravo::host {

namespace {

// Nobody awaits the update checks; a failure is logged instead of vanishing.
QCoro::Task<void> runChecked(QCoro::Task<void> task)
{
    // The callers drop the returned task while the coroutine runs on by itself, so an exception
    // not caught here would reach nobody.
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        qCWarning(updaterLog).noquote() << "[Updater] update check failed:" << error.what();
    }
}

} // namespace

// Members are built in the order the header declares them: the updater uses the options, the
// network manager and the notifier, so these must stay ahead of it.
AppDelegate::AppDelegate(const runtime::AppLibrary& app, Options options,
                         std::unique_ptr<DesktopNotifier> notifier, QObject* parent)
    : QObject(parent)
    , _options(std::move(options))
    , _notifier(std::move(notifier))
    , _updater(UpdateChecker(_network, _options.updateFeed,
                             QVersionNumber::fromString(QCoreApplication::applicationVersion())),
               *_notifier)
    , _window(std::make_unique<MainAppWindow>(app))
{
    connect(_window.get(), &MainAppWindow::closed, this, &AppDelegate::_mainWindowClosed);
    // Widgets' shortcuts never fire in Quick windows, so Ctrl+0 is caught on
    // its way to any of the application's windows.
    qApp->installEventFilter(this);
    if (_options.trayAvailable) {
        _createTrayIcon();
    }
}

// The tray's menu and icon go before the window they act on.
AppDelegate::~AppDelegate()
{
    // The icon does not own its menu, so it goes first. The event filter goes before the window,
    // whose last events would otherwise still arrive here.
    _trayIcon.reset();
    _trayMenu.reset();
    qApp->removeEventFilter(this);
    _window.reset();
}

void AppDelegate::applicationDidFinishLaunching(InstanceRequest request)
{
    _window->show();
    // The requested check takes the place of the launch check, so one launch starts one check, not
    // two.
    if (request == InstanceRequest::checkForUpdates) {
        checkForUpdates();
    } else {
        runChecked(_updater.checkAtLaunch());
    }
}

void AppDelegate::showMainWindow()
{
    _window->show();
}

void AppDelegate::checkForUpdates()
{
    runChecked(_updater.checkForUpdates());
}

void AppDelegate::serve(InstanceServer& server)
{
    connect(&server, &InstanceServer::requested, this, [this](InstanceRequest request) {
        switch (request) {
        case InstanceRequest::showMainWindow:
            showMainWindow();
            return;
        case InstanceRequest::checkForUpdates:
            checkForUpdates();
            return;
        }
    });
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees events for objects throughout the application; testing for a window catches
    // the press before it is passed to an item inside.
    if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must match exactly: Ctrl+Shift+0 passes on, and so does Ctrl with the
        // keypad's 0, which carries a keypad modifier.
        if (key->key() == Qt::Key_0 && key->modifiers() == Qt::ControlModifier) {
            showMainWindow();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::_createTrayIcon()
{
    _trayMenu = std::make_unique<QMenu>();
    _trayMenu->addAction(QStringLiteral("Show Main Window"), this, &AppDelegate::showMainWindow);
    _trayMenu->addAction(QStringLiteral("Check for Updates…"), this, &AppDelegate::checkForUpdates);
    _trayMenu->addSeparator();
    _trayMenu->addAction(QStringLiteral("Quit Ketravo"), qApp, &QCoreApplication::quit);

    // The desktop's own icon for the app when installed, else a generic one.
    _trayIcon = std::make_unique<QSystemTrayIcon>(QIcon::fromTheme(
        QStringLiteral("ketravo"), QIcon::fromTheme(QStringLiteral("accessories-text-editor"))));
    _trayIcon->setToolTip(QStringLiteral("Ketravo"));
    _trayIcon->setContextMenu(_trayMenu.get());
    connect(_trayIcon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Trigger is a plain click; double clicks, middle clicks and menu requests are
                // ignored here.
                if (reason == QSystemTrayIcon::Trigger) {
                    _window->quickDrawer().toggle();
                }
            });
    _trayIcon->show();
}

void AppDelegate::_mainWindowClosed()
{
    if (!_options.trayAvailable) {
        QCoreApplication::quit();
    }
}

} // namespace ketravo::host
