/*
 * Adds the stored token to outgoing requests and tries to recover from a 401. Each error holds its
 * turn in the queue until its coroutine ends, so refreshes never overlap. If recovery is not
 * possible, the caller gets the original failure.
 */
#include "api/auth_interceptor.h"

#include <QPointer>

namespace ketravo {

namespace {

const QByteArray authorization = "Authorization";

} // namespace

AuthInterceptor::AuthInterceptor(TokenStore& tokenStore, HttpClient& plainClient)
    : _tokenStore(tokenStore)
    , _plainClient(plainClient)
{}

void AuthInterceptor::setRefreshSession(RefreshSession refreshSession)
{
    _refreshSession = std::move(refreshSession);
}

void AuthInterceptor::onRequest(HttpRequest& request)
{
    const std::optional<QString> token = _tokenStore.accessToken();
    // A header the request already carries wins over the stored token.
    if (token && !request.header(authorization)) {
        request.setHeader(authorization, _bearer(*token));
    }
}

QCoro::Task<HttpResponse> AuthInterceptor::onError(TransportFailure failure)
{
    // The interceptor may be destroyed during a wait, so members are touched only after checking
    // this pointer.
    const QPointer<AuthInterceptor> self(this);
    const SerialQueue::Turn turn = co_await _errorQueue.enter();
    if (!self || !_refreshSession || !failure.response() || failure.response()->status != 401) {
        throw failure;
    }

    bool refreshed = false;
    try {
        // A copy: the hook may be replaced while the refresh runs.
        const RefreshSession refreshSession = _refreshSession;
        refreshed = co_await refreshSession();
    } catch (...) {
        // An exception from the hook counts as a failed refresh.
        refreshed = false;
    }
    if (!refreshed || !self) {
        throw failure;
    }

    HttpRequest retry = failure.request();
    if (const std::optional<QString> token = _tokenStore.accessToken()) {
        retry.setHeader(authorization, _bearer(*token));
    }
    // The plain client has no interceptor, so a second 401 cannot start another refresh.
    co_return co_await _plainClient.send(std::move(retry));
}

QByteArray AuthInterceptor::_bearer(const QString& token)
{
    return "Bearer " + token.toUtf8();
}

} // namespace ketravo
