#pragma once
// Decides when the job runner drains: whenever the machine comes (back) online
// once start() has been called, and whenever some part of the app asks for it.

#include "core/lifetime.h"
#include "net/connectivity_monitor.h"
#include "sync/job_runner.h"

#include <QObject>
#include <memory>

namespace ketravo {

class SyncCoordinator
{
public:
    SyncCoordinator(ConnectivityMonitor& connectivity, JobRunner& runner);

    // Subscribes once to online changes; every "online" starts a drain nobody waits for.
    // There is no stop: the subscription lives as long as the coordinator.
    void start();

    // The runner's drain: completes at once when a drain is already in progress.
    QCoro::Task<void> drainNow();
    // Before signing out: waits for the drain in progress, then runs one more, so
    // that a change queued behind a long pull still reaches the server.
    QCoro::Task<void> flush();

private:
    ConnectivityMonitor& _connectivity;
    JobRunner& _runner;
    std::unique_ptr<QObject> _subscription;
    Lifetime _lifetime{"SyncCoordinator"};
};

} // namespace ketravo
