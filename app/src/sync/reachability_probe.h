#pragma once
// Whether the workspace server answers: GET /health through the plain client with
// 5-second send and receive limits. Only a 200 counts; an answer with another
// status, a time-out or a refused connection is "not reachable".

#include <QCoro/QCoroTask>

namespace ketravo {

class HttpClient;

class ReachabilityProbe
{
public:
    virtual ~ReachabilityProbe() = default;
    virtual QCoro::Task<bool> isReachable() = 0;
};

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
