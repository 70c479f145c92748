#pragma once
// A hook pair the HTTP client runs around every request it sends: the request
// hook may change the request before it goes out; the error hook gets every
// failure and either answers with a response (for example after a retry) or
// throws a failure of its own (usually the one it got).

#include "api/http_types.h"
#include "api/transport_failure.h"

#include <QCoro/QCoroTask>

namespace ketravo {

class HttpInterceptor
{
public:
    virtual ~HttpInterceptor() = default;

    virtual void onRequest(HttpRequest& request) = 0;
    virtual QCoro::Task<HttpResponse> onError(TransportFailure failure) = 0;
};

} // namespace ketravo
