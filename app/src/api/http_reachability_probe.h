#pragma once
// Whether the workspace server answers: GET /health through the plain client with
// 5-second send and receive limits. Only a 200 counts; an answer with another
// status, a time-out or a refused connection is "not reachable".

#include "net/reachability_probe.h"

namespace ketravo {

class HttpClient;

class HttpReachabilityProbe : public ReachabilityProbe
{
public:
    // The plain client, which sends no token and never refreshes; it outlives the probe.
    explicit HttpReachabilityProbe(HttpClient& plainClient);

    // Errors other than a failed exchange (none are expected) propagate.
    QCoro::Task<bool> isReachable() override;

private:
    HttpClient& _client;
};

} // namespace ketravo
