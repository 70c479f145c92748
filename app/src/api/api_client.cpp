#include "api/api_client.h"

namespace ketravo {

ApiClient::ApiClient(const AppConfig& config, TokenStore& tokenStore)
    : _plain(_network, config.baseUrl(), defaultTimeouts)
    , _interceptor(tokenStore, _plain)
    , _authenticated(_network, config.baseUrl(), defaultTimeouts, &_interceptor)
{
    // Redirects never leave the origin with a bearer token on them.
    _network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

void ApiClient::setRefreshSession(RefreshSession refreshSession)
{
    _interceptor.setRefreshSession(std::move(refreshSession));
}

} // namespace ketravo
