/*
 * Awaits an API request and, once the handler has ended, rethrows a caught transport failure as
 * ApiException.
 */
#include "api/guarded_api.h"

#include "api/api_error.h"

namespace ketravo {

QCoro::Task<HttpResponse> GuardedApi::_guard(Request request)
{
    std::optional<TransportFailure> failure;
    try {
        co_return co_await request();
    } catch (const TransportFailure& caught) {
        failure = caught;
    }
    throw ApiException::fromTransport(*failure);
}

} // namespace ketravo
