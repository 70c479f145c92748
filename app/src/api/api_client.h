#pragma once
// The one way to the workspace server, built once by the composition root:
// a plain HTTP client (no bearer token, never refreshes; for sign-in, token
// refresh and the reachability probe) and an authenticated one with the
// AuthInterceptor. Both share one network manager and the base options:
// AppConfig's base URL, connect 15 s, send 20 s and receive 20 s time-outs.

#include "api/auth_interceptor.h"
#include "api/http_client.h"
#include "api/token_store.h"
#include "config/app_config.h"

#include <QNetworkAccessManager>

namespace ketravo {

class ApiClient
{
public:
    static constexpr Timeouts defaultTimeouts{std::chrono::seconds(15), std::chrono::seconds(20),
                                              std::chrono::seconds(20)};

    // The token store outlives the client.
    ApiClient(const AppConfig& config, TokenStore& tokenStore);

    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    HttpClient& plain() { return _plain; }
    HttpClient& authenticated() { return _authenticated; }

    // Set once by the composition root to the auth repository's refreshSession.
    void setRefreshSession(RefreshSession refreshSession);

private:
    // Declaration order is construction order: the manager first, then the
    // plain client the interceptor retries through.
    QNetworkAccessManager _network;
    HttpClient _plain;
    AuthInterceptor _interceptor;
    HttpClient _authenticated;
};

} // namespace ketravo
