/*
 * Starts the runner's drain on a change to online or on request. flush is the stricter form: it
 * lets running drains end before it starts its own.
 */
#include "sync/sync_coordinator.h"

#include "core/detached_task.h"

namespace ketravo {

SyncCoordinator::SyncCoordinator(ConnectivityMonitor& connectivity, JobRunner& runner)
    : _connectivity(connectivity)
    , _runner(runner)
{}

void SyncCoordinator::start()
{
    // The subscription object doubles as the mark that start() has run; a second subscription
    // would ask for two drains per change.
    if (_subscription) {
        return;
    }
    _subscription = std::make_unique<QObject>();
    _connectivity.onlineChanges().subscribe(_subscription.get(), [this](bool online) {
        if (online) {
            startDetached(_runner.drain(), QStringLiteral("JobRunner"), QStringLiteral("drain"));
        }
    });
}

QCoro::Task<void> SyncCoordinator::drainNow()
{
    return _runner.drain();
}

QCoro::Task<void> SyncCoordinator::flush()
{
    const Lifetime::Watch alive = _lifetime.watch();
    // Another drain may start between the end of one and this coroutine resuming.
    while (_runner.isDraining()) {
        co_await _runner.drainEnded();
        // Checked after each wait, before the loop reads _runner again.
        alive.check();
    }
    co_await _runner.drain();
}

} // namespace ketravo
