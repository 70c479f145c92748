#pragma once
// Base of the HTTP API objects (auth, notes, tasks): _guard runs one request
// and turns the HTTP client's TransportFailure into ApiException, so every
// failure of their calls reaches callers as ApiException. Other errors pass
// unchanged.

#include "api/http_types.h"

#include <QCoro/QCoroTask>
#include <functional>

namespace ketravo {

class GuardedApi
{
protected:
    using Request = std::function<QCoro::Task<HttpResponse>()>;

    static QCoro::Task<HttpResponse> _guard(Request request);
};

} // namespace ketravo
