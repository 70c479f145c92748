#pragma once
// Whether some network is available. Online only means an interface other than
// loopback is up, not that the workspace server answers (ReachabilityProbe tells that).

#include "core/change_stream.h"

#include <QCoro/QCoroTask>

namespace ketravo {

class ConnectivityMonitor
{
public:
    virtual ~ConnectivityMonitor() = default;

    virtual QCoro::Task<bool> isOnline() = 0;
    // The current state at once on subscribing, then each change; never the same value twice in a
    // row.
    virtual ChangeStream<bool>& onlineChanges() = 0;
};

} // namespace ketravo
