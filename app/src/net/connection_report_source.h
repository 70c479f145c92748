#pragma once
// Where the connectivity monitor learns which kinds of connection are active. The
// platform's implementations live in the platform folder, chosen by the composition root.

#include <QObject>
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

} // namespace ketravo
