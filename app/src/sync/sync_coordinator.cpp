#include "sync/sync_coordinator.h"

#include "core/detached_task.h"

namespace ketravo {

SyncCoordinator::SyncCoordinator(ConnectivityMonitor& connectivity, JobRunner& runner)
    : _connectivity(connectivity)
    , _runner(runner)
{}

void SyncCoordinator::start()
{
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

} // namespace ketravo
