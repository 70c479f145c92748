#pragma once
// The authenticated client's interceptor: puts "Authorization: Bearer <token>"
// on every request that has none, and on a 401 answer asks refreshSession once
// and repeats the request through the plain client with the new token. Its
// error hook is queued: several requests failing with 401 together are
// handled one after another, each waiting until the previous one has been
// passed on. Until refreshSession is set, 401 answers pass through unchanged.

#include "api/http_client.h"
#include "api/http_interceptor.h"
#include "api/serial_queue.h"
#include "api/token_store.h"

#include <QObject>
#include <functional>

namespace ketravo {

// True when a new access token is in the token store; false or an exception
// when the request cannot be repeated.
using RefreshSession = std::function<QCoro::Task<bool>()>;

class AuthInterceptor : public QObject, public HttpInterceptor
{
public:
    AuthInterceptor(TokenStore& tokenStore, HttpClient& plainClient);

    void setRefreshSession(RefreshSession refreshSession);

    // Takes requests in arrival order and never waits, so it needs no queue of its own.
    void onRequest(HttpRequest& request) override;
    QCoro::Task<HttpResponse> onError(TransportFailure failure) override;

private:
    static QByteArray _bearer(const QString& token);

    TokenStore& _tokenStore;
    HttpClient& _plainClient;
    RefreshSession _refreshSession;
    SerialQueue _errorQueue;
};

} // namespace ketravo
