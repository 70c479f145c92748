/*
 * Translates between JSON and the store's types for the authentication routes. The readers throw
 * an ApiError on bad input, 400 for a body that is not an object and 422 with the field's name for
 * a bad field, so a route can use what they return without further checks of type.
 */
#include "auth_wire.h"

#include "bearer_auth.h"

namespace ketravo::devserver {

namespace {

ApiError invalidField(const char* field, const std::string& message)
{
    return ApiError(422, "validation_error", message, Json{{"field", field}});
}

} // namespace

// Absent, null and empty all count as missing; text of blanks alone passes.
std::string requiredText(const Json& body, const char* field)
{
    const std::optional<std::string> text = optionalText(body, field);
    if (!text || text->empty()) {
        throw invalidField(field, std::string("The field ") + field + " is required.");
    }
    return *text;
}

// An empty string is returned as a value, not as nothing.
std::optional<std::string> optionalText(const Json& body, const char* field)
{
    if (!body.is_object()) {
        throw ApiError(400, "invalid_body", "The request body must be a JSON object.");
    }
    const auto found = body.find(field);
    if (found == body.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        throw invalidField(field, std::string("The field ") + field + " must be a string.");
    }
    return found->get<std::string>();
}

// The name and tenant keys are present even without a value, as null.
Json userJson(const User& user, const std::optional<WorkspaceRecord>& tenant)
{
    Json json{{"uuid", user.uuid}, {"email", user.email}};
    json["name"] = user.name ? Json(*user.name) : Json(nullptr);
    json["tenant"] =
        tenant ? Json{{"uuid", tenant->accountUuid}, {"name", tenant->name}, {"slug", tenant->slug}}
               : Json(nullptr);
    return json;
}

Json tokensJson(const IssuedTokens& tokens)
{
    return Json{{"access_token", tokens.accessToken},
                {"refresh_token", tokens.refreshToken},
                {"token_type", "Bearer"},
                {"expires_in", tokens.accessLifetime.count()}};
}

DeviceInfo deviceInfoFrom(const Json& body)
{
    return {optionalText(body, "device_id"), optionalText(body, "device_name"),
            optionalText(body, "platform"), optionalText(body, "app_version")};
}

void sendSignedIn(httplib::Response& res, AuthStore& store, const User& user,
                  const DeviceInfo& device)
{
    // This stores the tokens, so a second factor must be settled before the call.
    Json data = tokensJson(store.startSession(user, device));
    data["user"] = userJson(user);
    sendData(res, data);
}

Session requireSession(const httplib::Request& req, AuthStore& store)
{
    User user = requireBearer(req, store);
    const std::string header = req.get_header_value("Authorization");
    // requireBearer yields only the user, so the token is checked again for its device. Cutting
    // off the prefix relies on requireBearer having accepted the header.
    const AccessCheck check = store.checkAccessToken(header.substr(std::string("Bearer ").size()));
    // The token can still expire between the two checks.
    if (check.result != TokenCheck::valid || !check.deviceId) {
        throw ApiError(401, "invalid_token", "The access token is invalid.");
    }
    return {std::move(user), *check.deviceId};
}

} // namespace ketravo::devserver
