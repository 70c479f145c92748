/*
 * Asks the server once and folds every TransportFailure into false, so the caller gets a plain yes
 * or no.
 */
#include "api/http_reachability_probe.h"

#include "api/http_client.h"
#include "api/transport_failure.h"

namespace ketravo {

HttpReachabilityProbe::HttpReachabilityProbe(HttpClient& plainClient)
    : _client(plainClient)
{}

QCoro::Task<bool> HttpReachabilityProbe::isReachable()
{
    RequestOptions options;
    options.sendTimeout = std::chrono::seconds(5);
    options.receiveTimeout = std::chrono::seconds(5);
    try {
        const HttpResponse response = co_await _client.get(QStringLiteral("/health"), options);
        // The client accepts any 2xx, so a 204 gets this far and still gives false.
        co_return response.status == 200;
    } catch (const TransportFailure&) {
        co_return false;
    }
}

} // namespace ketravo
