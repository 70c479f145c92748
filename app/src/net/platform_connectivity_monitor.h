#pragma once
// The connectivity monitor over the platform's connection reports: online when a
// report names any kind of connection other than none; repeated states are dropped.

#include "net/connection_report_source.h"
#include "net/connectivity_monitor.h"

#include <QObject>
#include <memory>

namespace ketravo {

class PlatformConnectivityMonitor : public ConnectivityMonitor
{
public:
    explicit PlatformConnectivityMonitor(std::unique_ptr<ConnectionReportSource> source);

    QCoro::Task<bool> isOnline() override;
    ChangeStream<bool>& onlineChanges() override { return _onlineChanges; }

    static bool isOnlineReport(const ConnectionReport& report);

private:
    void _onSourceChanged();

    std::unique_ptr<ConnectionReportSource> _source;
    ChangeStream<bool> _onlineChanges;
    bool _lastOnline;
};

} // namespace ketravo
