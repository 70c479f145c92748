#pragma once
// The connection reports of a desktop Linux machine. QNetworkInformation is asked first;
// where no backend loads (no NetworkManager on the bus, a container), the network
// interfaces are polled instead.

#include "net/connection_report_source.h"

#include <QTimer>
#include <chrono>
#include <memory>

namespace ketravo {

// Reachability and transport medium of a loaded QNetworkInformation backend.
class NetworkInformationSource : public ConnectionReportSource
{
public:
    // Null when no backend loads or the backend cannot tell reachability.
    static std::unique_ptr<NetworkInformationSource> load();

    ConnectionReport current() const override;

private:
    NetworkInformationSource();
};

// Interfaces that are up and running and not loopback, polled at an interval.
class InterfacePollingSource : public ConnectionReportSource
{
public:
    explicit InterfacePollingSource(std::chrono::milliseconds interval = std::chrono::seconds(5));

    ConnectionReport current() const override;

private:
    void _poll();

    QTimer _timer;
    ConnectionReport _last;
};

std::unique_ptr<ConnectionReportSource> makePlatformConnectionSource();

} // namespace ketravo
