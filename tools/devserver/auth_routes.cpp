/*
 * Registers the routes of a signed-in account on the router and, by a separate call, the test
 * controls. The handlers keep only a reference to the store, so it must outlive the router. A
 * signed-in handler calls requireSession first and takes the account and device from the session
 * it returns, not from the request. Failures leave as a thrown ApiError with status, code and
 * message; results go out through sendData. The current workspace belongs to the device, so two
 * devices of one account can be in different ones.
 */
#include "auth_routes.h"

#include "auth_sign_in_routes.h"
#include "auth_wire.h"

namespace ketravo::devserver {

namespace {

// Which workspace is current depends on the asking device and not on the membership, so the caller
// works it out and passes it in.
Json membershipJson(const Membership& membership, bool isCurrent)
{
    // Made an array from the start, so that a membership without apps is written as [] and not as
    // null.
    Json apps = Json::array();
    for (const WorkspaceApp& app : membership.apps) {
        apps.push_back(Json{{"slug", app.slug}, {"name", app.name}});
    }
    return Json{{"account_uuid", membership.workspace.accountUuid},
                {"name", membership.workspace.name},
                {"slug", membership.workspace.slug},
                {"role", membership.role},
                {"is_guest", membership.isGuest},
                {"is_current", isCurrent},
                {"apps", std::move(apps)}};
}

// Absent text becomes an explicit null, so the key stays in the answer and clients see the same
// fields for each device.
Json optionalJson(const std::optional<std::string>& text)
{
    return text ? Json(*text) : Json(nullptr);
}

// Goes from the device to its workspace id and from there to the record. The result is empty when
// either step finds nothing, so callers must cope with a session that has no workspace.
std::optional<WorkspaceRecord> currentWorkspace(AuthStore& store, const Session& session)
{
    const std::optional<std::int64_t> id = store.workspaceOfDevice(session.deviceId);
    return id ? store.workspaces().byId(*id) : std::nullopt;
}

void addAccountRoutes(Router& router, AuthStore& store)
{
    router.add("GET", "/api/v1/auth/me",
               [&store](const httplib::Request& req, httplib::Response& res) {
                   const Session session = requireSession(req, store);
                   sendData(res, userJson(session.user, currentWorkspace(store, session)));
               });
    router.add("POST", "/api/v1/auth/delete-account",
               [&store](const httplib::Request& req, httplib::Response& res) {
                   const Session session = requireSession(req, store);
                   const Json body = parseJsonBody(req);
                   // The comparison is exact: a missing field, an empty one and "delete" in lower
                   // case are all refused with 422, before the password is looked at.
                   if (optionalText(body, "confirm") != "DELETE") {
                       throw ApiError(422, "confirmation_required",
                                      "Confirm the deletion with \"DELETE\".",
                                      Json{{"field", "confirm"}});
                   }
                   // An account without a password has none to ask for, so here the session and
                   // the confirmation word are enough.
                   if (session.user.hasPassword) {
                       const std::optional<std::string> password = optionalText(body, "password");
                       // 403, not 401: a 401 would make the client refresh its session.
                       if (!password || password->empty()) {
                           throw ApiError(403, "password_required",
                                          "Enter your password to delete your account.");
                       }
                       if (!store.checkPassword(session.user.id, *password)) {
                           throw ApiError(403, "invalid_password", "The password is incorrect.");
                       }
                   }
                   store.deleteUser(session.user.id);
                   sendData(res, Json{{"deleted", true}});
               });
}

void addWorkspaceRoutes(Router& router, AuthStore& store)
{
    router.add(
        "GET", "/api/v1/auth/workspaces",
        [&store](const httplib::Request& req, httplib::Response& res) {
            const Session session = requireSession(req, store);
            // Read once before the loop, as it is the same for each membership and is needed again
            // for current_account_uuid.
            const std::optional<WorkspaceRecord> current = currentWorkspace(store, session);
            Json workspaces = Json::array();
            for (const Membership& membership : store.workspaces().memberships(session.user.id)) {
                // The test of current comes first because it may be empty; then no entry is marked
                // and current_account_uuid is null.
                workspaces.push_back(
                    membershipJson(membership, current && current->id == membership.workspace.id));
            }
            sendData(res, Json{{"workspaces", std::move(workspaces)},
                               {"current_account_uuid",
                                current ? Json(current->accountUuid) : Json(nullptr)}});
        });
    router.add("POST", "/api/v1/auth/switch-workspace",
               [&store](const httplib::Request& req, httplib::Response& res) {
                   const Session session = requireSession(req, store);
                   const std::string accountUuid = requiredText(parseJsonBody(req), "account_uuid");
                   const std::optional<WorkspaceRecord> workspace =
                       store.workspaces().byAccountUuid(accountUuid);
                   // The address must be resolved first, since the membership test needs the
                   // internal id. An unknown workspace gives 404, an existing one the user is not
                   // in gives 403.
                   if (!workspace) {
                       throw ApiError(404, "workspace_not_found", "No such workspace.");
                   }
                   if (!store.workspaces().isMember(session.user.id, workspace->id)) {
                       throw ApiError(403, "not_a_member",
                                      "You are not a member of this workspace.");
                   }
                   // The session was accepted above, but it can end before this call, for instance
                   // through a delete from another device. An empty result is therefore answered
                   // with 401 like any ended session.
                   const std::optional<IssuedAccessToken> issued =
                       store.switchWorkspace(session.deviceId, workspace->id);
                   if (!issued) {
                       throw ApiError(401, "invalid_token", "The session has ended.");
                   }
                   // The user is written with the workspace just switched to, which saves a second
                   // lookup through the device. The lifetime goes out as a bare number in the
                   // duration's own unit.
                   sendData(res, Json{{"access_token", issued->accessToken},
                                      {"token_type", "Bearer"},
                                      {"expires_in", issued->accessLifetime.count()},
                                      {"user", userJson(session.user, workspace)}});
               });
}

void addDeviceRoutes(Router& router, AuthStore& store)
{
    router.add("GET", "/api/v1/auth/devices",
               [&store](const httplib::Request& req, httplib::Response& res) {
                   const Session session = requireSession(req, store);
                   Json devices = Json::array();
                   for (const DeviceRecord& device : store.devices(session.user.id)) {
                       // Clients get the uid as the handle for a later DELETE; the internal id
                       // serves only to find the asking device. Name, platform and version may be
                       // unknown and are then null.
                       devices.push_back(Json{{"uid", device.uid},
                                              {"device_name", optionalJson(device.name)},
                                              {"platform", optionalJson(device.platform)},
                                              {"app_version", optionalJson(device.appVersion)},
                                              {"created_at", device.createdAt},
                                              {"last_seen_at", device.lastSeenAt},
                                              {"current", device.id == session.deviceId}});
                   }
                   sendData(res, devices);
               });
    // The group takes exactly one path segment. matches[1] holds the uid, while matches[0] would
    // be the whole path.
    router.add("DELETE", R"(/api/v1/auth/devices/([^/]+))",
               [&store](const httplib::Request& req, httplib::Response& res) {
                   const Session session = requireSession(req, store);
                   // The account's id goes along with the uid, so the store is told whose device
                   // is meant. Nothing here excludes the asking device: a client may end its own
                   // session this way.
                   if (!store.revokeDevice(session.user.id, req.matches[1].str())) {
                       throw ApiError(404, "not_found", "No device with this id.");
                   }
                   sendData(res, Json{{"revoked", true}});
               });
}

// Lets one handler serve both forms of the codes route: a GET carries the address in the query,
// any other method in the JSON body. For a GET, a missing and an empty parameter are the same,
// since httplib returns an empty string for a missing one.
std::string emailOf(const httplib::Request& req)
{
    if (req.method == "GET") {
        const std::string email = req.get_param_value("email");
        if (email.empty()) {
            throw ApiError(422, "validation_error", "The parameter email is required.",
                           Json{{"field", "email"}});
        }
        return email;
    }
    return requiredText(parseJsonBody(req), "email");
}

void addMembershipsFrom(AuthStore& store, const User& user, const Json& body)
{
    const auto workspaces = body.find("workspaces");
    // An absent key and a null both mean no memberships. The end test must come first, because the
    // iterator may not be dereferenced there.
    if (workspaces == body.end() || workspaces->is_null()) {
        return;
    }
    if (!workspaces->is_array()) {
        throw ApiError(422, "validation_error", "workspaces must be an array.",
                       Json{{"field", "workspaces"}});
    }
    for (const Json& entry : *workspaces) {
        const std::optional<WorkspaceRecord> workspace =
            store.workspaces().byAccountUuid(requiredText(entry, "account_uuid"));
        if (!workspace) {
            throw ApiError(404, "workspace_not_found", "No such workspace.");
        }
        // Only a JSON true makes a guest. A missing key, null, or the text "true" gives an
        // ordinary member, without an error; a missing role likewise becomes "user".
        const auto guest = entry.find("is_guest");
        store.workspaces().addMember(
            workspace->id, user.id, optionalText(entry, "role").value_or("user"),
            guest != entry.end() && guest->is_boolean() && guest->get<bool>());
    }
}

} // namespace

// The test controls are left out on purpose of this call: a server that wants them must also call
// addAuthTestRoutes.
void addAuthRoutes(Router& router, AuthStore& store)
{
    addSignInRoutes(router, store);
    addAccountRoutes(router, store);
    addWorkspaceRoutes(router, store);
    addDeviceRoutes(router, store);
}

// These handlers ask for no session, so that a test can prepare accounts and read codes before
// anyone has signed in.
void addAuthTestRoutes(Router& router, AuthStore& store)
{
    router.add("POST", "/__test/expire-tokens",
               [&store](const httplib::Request&, httplib::Response& res) {
                   store.expireAccessTokens();
                   sendData(res, Json{{"status", "ok"}});
               });
    // Shared by the GET and POST routes below; emailOf hides the difference between them.
    const auto codes = [&store](const httplib::Request& req, httplib::Response& res) {
        const std::string email = emailOf(req);
        const std::optional<User> user = store.userByEmail(email);
        // The lookup needs a user id, so an unknown address skips it and ends in the same 404 as
        // an account without an open challenge. Past that check user is surely set, which is why
        // it can be dereferenced below.
        const std::optional<PendingChallenge> challenge =
            user ? store.challenges().latestChallenge(user->id) : std::nullopt;
        if (!challenge) {
            throw ApiError(404, "not_found", "No open second-factor challenge for " + email + ".");
        }
        sendData(res, Json{{"email", user->email},
                           {"method", challenge->method},
                           {"code", challenge->code},
                           {"code_expires_at", challenge->codeExpiresAt}});
    };
    router.add("GET", "/__test/auth/codes", codes);
    router.add("POST", "/__test/auth/codes", codes);
    router.add("POST", "/__test/auth/expire-codes",
               [&store](const httplib::Request&, httplib::Response& res) {
                   store.challenges().expireCodes();
                   sendData(res, Json{{"status", "ok"}});
               });
    router.add(
        "POST", "/__test/auth/users",
        [&store](const httplib::Request& req, httplib::Response& res) {
            const Json body = parseJsonBody(req);
            const std::optional<std::string> method = optionalText(body, "mfa_method");
            // A missing method is fine and means no second factor. The check stands before
            // createUser, so that a misspelt method leaves no account behind.
            if (method && *method != "totp" && *method != "email" && *method != "sms") {
                throw ApiError(422, "validation_error", "mfa_method must be totp, email or sms.",
                               Json{{"field", "mfa_method"}});
            }
            // The fields go by position: e-mail, password, name, second-factor method, phone,
            // Apple subject. A missing password becomes an empty string because that field is
            // plain text and not optional.
            const std::optional<User> user = store.createUser(NewUser{
                requiredText(body, "email"), optionalText(body, "password").value_or(""),
                optionalText(body, "name"), method, optionalText(body, "phone"), std::nullopt});
            if (!user) {
                throw ApiError(409, "conflict", "An account with this e-mail exists.");
            }
            // The account has to exist first, as each membership is stored under its id.
            addMembershipsFrom(store, *user, body);
            sendData(res, Json{{"uuid", user->uuid}, {"email", user->email}}, 201);
        });
}

} // namespace ketravo::devserver
