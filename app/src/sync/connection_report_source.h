#pragma once
// Where the connectivity monitor learns which kinds of connection are active.
// QNetworkInformation is asked first; where no backend loads (no NetworkManager
// on the bus, a container), the network interfaces are polled instead.

#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

namespace ketravo {

enum class ConnectionKind
{
    wifi,
    ethernet,
    cellular,
    vpn,
    other,
    none,
};

// Never empty: no active connection is reported as {none}.
using ConnectionReport = std::vector<ConnectionKind>;

class ConnectionReportSource : public QObject
{
    Q_OBJECT

public:
    virtual ConnectionReport current() const = 0;

signals:
    // Something about the connections changed; current() has the new report.
    void changed();
};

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
