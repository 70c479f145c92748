#pragma once
// What the account routes share: reading members of a request body (a missing
// or mistyped member is a 422 "validation_error" naming it), the JSON of an
// account, a token pair and a signed-in answer, the device a sign-in names,
// and the signed-in session behind a request's bearer token.

#include "auth_store.h"
#include "json_envelope.h"

#include <httplib.h>
#include <optional>
#include <string>

namespace ketravo::devserver {

struct Session
{
    User user;
    std::int64_t deviceId = 0;
};

// A required, non-empty text member of the request body.
std::string requiredText(const Json& body, const char* field);
// A text member that may be absent or null.
std::optional<std::string> optionalText(const Json& body, const char* field);

// The account as the client reads it, with the workspace it acts in as its tenant.
Json userJson(const User& user, const std::optional<WorkspaceRecord>& tenant = std::nullopt);
Json tokensJson(const IssuedTokens& tokens);
// The members device_id, device_name, platform and app_version of a sign-in body.
DeviceInfo deviceInfoFrom(const Json& body);
// Starts a session on the device and answers its tokens with the account.
void sendSignedIn(httplib::Response& res, AuthStore& store, const User& user,
                  const DeviceInfo& device);

// The account and device behind "Authorization: Bearer …"; 401 otherwise.
Session requireSession(const httplib::Request& req, AuthStore& store);

} // namespace ketravo::devserver
