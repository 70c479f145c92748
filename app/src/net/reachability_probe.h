#pragma once
// Whether the workspace server answers, asked before giving up on the network (the
// connectivity monitor only tells that some interface is up). The HTTP implementation
// sits with the server clients (api/http_reachability_probe.h).

#include <QCoro/QCoroTask>

namespace ketravo {

class ReachabilityProbe
{
public:
    virtual ~ReachabilityProbe() = default;
    virtual QCoro::Task<bool> isReachable() = 0;
};

} // namespace ketravo
