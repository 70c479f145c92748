/*
 * Turns window state and a repeating timer into calls of three hooks. start() runs the first cycle
 * itself, since the timer's first tick comes a full period later; ticks and changes to resumed go
 * through _runCycle() too, which hands the task to startDetached(). Until start() has run,
 * setLifecycle() and the destructor call no hook.
 */
#include "ui/home/home_sync_driver.h"

#include "core/detached_task.h"

namespace ketravo {

AppLifecycle appLifecycleFor(bool windowVisible, bool minimized, bool active)
{
    // Visibility is tested first, so a minimised window counts as hidden even if active is true.
    if (!windowVisible || minimized) {
        return AppLifecycle::hidden;
    }
    return active ? AppLifecycle::resumed : AppLifecycle::inactive;
}

HomeSyncDriver::HomeSyncDriver(Hooks hooks, std::chrono::milliseconds period, QObject* parent)
    : QObject(parent)
    , _hooks(std::move(hooks))
{
    _timer.setInterval(period);
    connect(&_timer, &QTimer::timeout, this, &HomeSyncDriver::_runCycle);
}

HomeSyncDriver::~HomeSyncDriver()
{
    if (_started) {
        _timer.stop();
        _hooks.stopEvents();
    }
}

void HomeSyncDriver::start()
{
    if (_started) {
        return;
    }
    _started = true;
    _runCycle();
    _timer.start();
    _hooks.startEvents();
}

void HomeSyncDriver::setLifecycle(AppLifecycle state)
{
    if (!_started || state == _state) {
        return;
    }
    _state = state;
    switch (state) {
    case AppLifecycle::resumed:
        _hooks.startEvents();
        _runCycle();
        break;
    case AppLifecycle::hidden:
        _hooks.stopEvents();
        break;
    case AppLifecycle::inactive:
        break;
    }
}

void HomeSyncDriver::_runCycle()
{
    startDetached(_hooks.runCycle(), QStringLiteral("HomeShell"), QStringLiteral("sync cycle"));
}

} // namespace ketravo
