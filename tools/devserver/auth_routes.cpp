#include "auth_routes.h"

#include "bearer_auth.h"
#include "json_envelope.h"

namespace ketravo::devserver {

namespace {

// A required, non-empty text member of the request body.
std::string requiredText(const Json& body, const char* field)
{
    const auto found = body.is_object() ? body.find(field) : body.end();
    if (!body.is_object() || found == body.end() || !found->is_string() ||
        found->get<std::string>().empty()) {
        throw ApiError(422, "validation_error", std::string("The field ") + field + " is required.",
                       Json{{"field", field}});
    }
    return found->get<std::string>();
}

Json userJson(const User& user)
{
    Json json{{"uuid", user.uuid}, {"email", user.email}};
    json["name"] = user.name ? Json(*user.name) : Json(nullptr);
    return json;
}

Json tokensJson(const IssuedTokens& tokens)
{
    return Json{{"access_token", tokens.accessToken},
                {"refresh_token", tokens.refreshToken},
                {"token_type", "Bearer"},
                {"expires_in", tokens.accessLifetime.count()}};
}

} // namespace

void addAuthRoutes(Router& router, AuthStore& store)
{
    router.add("POST", "/api/v1/auth/token",
               [&store](const httplib::Request& req, httplib::Response& res) {
                   const Json body = parseJsonBody(req);
                   const std::string email = requiredText(body, "email");
                   const std::string password = requiredText(body, "password");
                   const std::optional<User> user = store.signIn(email, password);
                   if (!user) {
                       throw ApiError(401, "invalid_credentials",
                                      "The e-mail or password is incorrect.");
                   }
                   Json data = tokensJson(store.issueTokens(*user));
                   data["user"] = userJson(*user);
                   sendData(res, data);
               });
    router.add("POST", "/api/v1/auth/refresh",
               [&store](const httplib::Request& req, httplib::Response& res) {
                   const std::string refreshToken =
                       requiredText(parseJsonBody(req), "refresh_token");
                   const std::optional<IssuedTokens> tokens = store.rotate(refreshToken);
                   if (!tokens) {
                       throw ApiError(401, "invalid_token", "The refresh token is invalid.");
                   }
                   sendData(res, tokensJson(*tokens));
               });
    router.add("GET", "/api/v1/auth/me",
               [&store](const httplib::Request& req, httplib::Response& res) {
                   sendData(res, userJson(requireBearer(req, store)));
               });
}

void addAuthTestRoutes(Router& router, AuthStore& store)
{
    router.add("POST", "/__test/expire-tokens",
               [&store](const httplib::Request&, httplib::Response& res) {
                   store.expireAccessTokens();
                   sendData(res, Json{{"status", "ok"}});
               });
}

} // namespace ketravo::devserver
