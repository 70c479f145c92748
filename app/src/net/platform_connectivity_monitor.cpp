/*
 * Condenses the source's connection reports into one online flag and publishes it only when it
 * flips.
 */
#include "net/platform_connectivity_monitor.h"

#include <algorithm>

namespace ketravo {

// The source must not be null: it is asked at once, so that the stream and _lastOnline start from
// its current state.
PlatformConnectivityMonitor::PlatformConnectivityMonitor(
    std::unique_ptr<ConnectionReportSource> source)
    : _source(std::move(source))
    , _onlineChanges(isOnlineReport(_source->current()))
    , _lastOnline(isOnlineReport(_source->current()))
{
    QObject::connect(_source.get(), &ConnectionReportSource::changed, &_onlineChanges,
                     [this] { _onSourceChanged(); });
}

bool PlatformConnectivityMonitor::isOnlineReport(const ConnectionReport& report)
{
    // {none} and an empty report are offline; {vpn} alone is online.
    return std::ranges::any_of(report,
                               [](ConnectionKind kind) { return kind != ConnectionKind::none; });
}

QCoro::Task<bool> PlatformConnectivityMonitor::isOnline()
{
    co_return isOnlineReport(_source->current());
}

void PlatformConnectivityMonitor::_onSourceChanged()
{
    const bool online = isOnlineReport(_source->current());
    // A move from {wifi} to {ethernet} stays true, so subscribers hear nothing.
    if (online != _lastOnline) {
        _lastOnline = online;
        _onlineChanges.publish(online);
    }
}

} // namespace ketravo
