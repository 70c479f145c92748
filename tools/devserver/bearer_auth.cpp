/*
 * Cuts the token out of the Authorization header, has the store judge it and turns the verdict
 * into an account or a 401.
 */
#include "bearer_auth.h"

#include "json_envelope.h"

#include <string_view>

namespace ketravo::devserver {

namespace {

constexpr std::string_view scheme = "Bearer ";

ApiError invalidToken()
{
    return ApiError(401, "invalid_token", "The access token is invalid.");
}

} // namespace

User requireBearer(const httplib::Request& req, AuthStore& store)
{
    const std::string header = req.get_header_value("Authorization");
    // A missing header reads as an empty string and fails the prefix test. The size test refuses
    // "Bearer " with nothing after it.
    if (!header.starts_with(scheme) || header.size() == scheme.size()) {
        throw invalidToken();
    }
    AccessCheck check = store.checkAccessToken(header.substr(scheme.size()));
    switch (check.result) {
    case TokenCheck::valid:
        return std::move(*check.user);
    case TokenCheck::expired:
        throw ApiError(401, "token_expired", "The access token has expired.");
    case TokenCheck::unknown:
        break;
    }
    throw invalidToken();
}

} // namespace ketravo::devserver
