/*
 * Handles all ways of signing in, which end in sendSignedIn once the account is known. A password
 * either gives a session at once or, with a second factor, opens a challenge that verify-mfa must
 * pass. OAuth takes several calls: start stores a request, the page checks the account, the
 * redirect carries a one-time code, and complete turns that code into a session. Helpers for the
 * API throw ApiError, while those for the page send HTML themselves and return nothing when they
 * have answered. Requests, challenges and codes live in the store, so handlers keep no state
 * between calls.
 */
#include "auth_sign_in_routes.h"

#include "auth_sign_in_page.h"
#include "auth_wire.h"
#include "log.h"

#include <openssl/crypto.h>
#include <regex>

namespace ketravo::devserver {

namespace {

// start refuses all other names, so a stored request holds one of these three.
bool isProvider(const std::string& provider)
{
    return provider == "google" || provider == "microsoft" || provider == "sso";
}

// Where the code went, masked: "d•••@example.com" or "•••• 42".
std::optional<std::string> hintFor(const User& user, const std::string& method)
{
    if (method == "email") {
        const std::size_t at = user.email.find('@');
        return at == std::string::npos || at == 0
                   ? user.email
                   : user.email.substr(0, 1) + "\u2022\u2022\u2022" + user.email.substr(at);
    }
    // The length test also keeps size() - 2 from wrapping below zero. A number that is too short
    // gives no hint, and neither does an authenticator app, which has no destination.
    if (method == "sms" && user.phone && user.phone->size() >= 2) {
        return "\u2022\u2022\u2022\u2022 " + user.phone->substr(user.phone->size() - 2);
    }
    return std::nullopt;
}

// Opens a second-factor challenge; the code goes to the log, where a developer reads it.
OpenedChallenge openLoggedChallenge(AuthStore& store, const User& user, const std::string& method)
{
    const OpenedChallenge opened = store.challenges().openChallenge(user.id, method);
    logLine("second-factor code for " + user.email + " (" + method + "): " + opened.code);
    return opened;
}

// The answer holds the token but not the code, which went to the log. It is the same for a first
// sign-in and a resend, so a client handles both alike.
void sendChallenge(httplib::Response& res, AuthStore& store, const User& user,
                   const std::string& method)
{
    const OpenedChallenge opened = openLoggedChallenge(store, user, method);
    Json data{{"mfa_required", true}, {"mfa_token", opened.token}, {"mfa_method", method}};
    const std::optional<std::string> hint = hintFor(user, method);
    data["mfa_hint"] = hint ? Json(*hint) : Json(nullptr);
    sendData(res, data);
}

// The sizes must be compared first, because CRYPTO_memcmp reads expected.size() bytes from both
// strings. It is used in place of == so that the time taken does not show how many leading digits
// were right.
bool codesMatch(const std::string& expected, const std::string& given)
{
    return expected.size() == given.size() &&
           CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

// Turns "no such challenge" into one 401, so an unknown token and an expired attempt look the same
// to the client.
PendingChallenge liveChallenge(AuthStore& store, const std::string& token)
{
    std::optional<PendingChallenge> challenge = store.challenges().findChallenge(token);
    if (!challenge) {
        throw ApiError(401, "invalid_mfa_token",
                       "This sign-in attempt has expired. Please sign in again.");
    }
    return *challenge;
}

// The account once the code of its live challenge is given; ApiError 401 otherwise
// (a wrong code counts towards the challenge's limit).
User passSecondFactor(AuthStore& store, const std::string& token, const std::string& code)
{
    const PendingChallenge challenge = liveChallenge(store, token);
    // A code is already expired in the second its expiry time is reached. This test stands before
    // the comparison, so a late code does not count as a wrong one and the challenge stays open
    // for a resend.
    if (challenge.codeExpiresAt <= store.now()) {
        throw ApiError(401, "code_expired", "The code has expired. Request a new one.");
    }
    if (!codesMatch(challenge.code, code)) {
        // With the limit of five, four wrong codes get the plain message and the fifth ends the
        // challenge. The flag only chooses the text; the error code stays invalid_code.
        const bool ended = store.challenges().recordFailure(challenge.id);
        throw ApiError(401, "invalid_code",
                       ended ? "Too many wrong codes. Please sign in again."
                             : "The code is incorrect.");
    }
    // Closed as soon as the code matched, so the same token and code cannot sign in a second time,
    // even if the account turns out to be gone.
    store.challenges().closeChallenge(challenge.id);
    const std::optional<User> user = store.userById(challenge.userId);
    if (!user) {
        throw ApiError(401, "invalid_mfa_token", "The account no longer exists.");
    }
    return *user;
}

// The methods a challenge may move to: e-mail always, text messages with a
// phone number, the authenticator app for accounts that use one.
bool methodAllowed(const User& user, const std::string& method)
{
    // An unknown method name fails all three tests, so this also validates the text a client
    // sends. An account without a second factor compares unequal to "totp".
    return method == "email" || (method == "sms" && user.phone) ||
           (method == "totp" && user.mfaMethod == "totp");
}

struct AppleIdentity
{
    std::string subject;
    std::string email;
};

// The dev server's stand-in for Apple's signed identity token:
// "apple-dev:<subject>:<email>", the subject of letters, digits, '.', '_' and '-'.
std::optional<AppleIdentity> parseAppleToken(const std::string& token)
{
    static const std::regex format(R"(apple-dev:([A-Za-z0-9._-]{1,128}):([^:@\s]+@[^:@\s]+))");
    std::smatch match;
    if (!std::regex_match(token, match, format)) {
        return std::nullopt;
    }
    return AppleIdentity{match[1].str(), match[2].str()};
}

// "Ann" and "Lee" give "Ann Lee", and a lone family name gives "Lee" without a leading space. When
// both are missing or empty the result is empty, so no blank name is stored.
std::optional<std::string> joinedName(const std::optional<std::string>& given,
                                      const std::optional<std::string>& family)
{
    std::string name = given.value_or("");
    if (family && !family->empty()) {
        name += (name.empty() ? "" : " ") + *family;
    }
    return name.empty() ? std::nullopt : std::optional(name);
}

// The account behind the sign-in page's e-mail and password: an existing one
// only with its password, else a new one with this password. Nothing when the
// password does not match (an account without a password never matches).
std::optional<User> oauthUser(AuthStore& store, const std::string& email,
                              const std::string& password)
{
    // The account's existence is settled first, so a wrong password for a known address is
    // reported as such and never leads to an attempt to create it.
    if (store.userByEmail(email)) {
        return store.signIn(email, password);
    }
    const std::string name = email.substr(0, email.find('@'));
    std::optional<User> created =
        store.createUser(NewUser{email, password, name, std::nullopt, std::nullopt, std::nullopt});
    // The address was free a moment ago, but another request can have taken it since, so creation
    // may still fail.
    if (!created) {
        throw ApiError(409, "conflict", "The account could not be created.");
    }
    return *created;
}

std::string withQuery(const std::string& uri, const std::string& query)
{
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") + query;
}

void sendPage(httplib::Response& res, int status, const std::string& html)
{
    res.status = status;
    res.set_content(html, "text/html; charset=utf-8");
}

// The sign-in page's first form: the account once its e-mail and password
// check out and it has no second factor; otherwise the page has answered
// (the form again with an error, or the code form).
std::optional<User> pagePassword(const httplib::Request& req, httplib::Response& res,
                                 AuthStore& store, const OAuthRequest& request)
{
    const std::string state = req.get_param_value("state");
    const std::string email = req.get_param_value("email");
    const std::string password = req.get_param_value("password");
    const std::size_t at = email.find('@');
    // Something must stand on both sides of the first '@', so "ann", "@example.com" and "ann@" are
    // refused. This has to happen before oauthUser, which creates an account for an address it
    // does not know.
    if (at == std::string::npos || at == 0 || at + 1 == email.size()) {
        sendPage(res, 400, signInPage(state, request.provider, email, "Enter an e-mail address."));
        return std::nullopt;
    }
    if (password.empty()) {
        sendPage(res, 400, signInPage(state, request.provider, email, "Enter the password."));
        return std::nullopt;
    }
    const std::optional<User> user = oauthUser(store, email, password);
    if (!user) {
        sendPage(
            res, 401,
            signInPage(state, request.provider, email, "The e-mail or password is incorrect."));
        return std::nullopt;
    }
    // The password alone is not enough here, so no user is returned and the caller issues no OAuth
    // code. The page sent instead carries the challenge's token, and the next post goes to
    // pageSecondFactor.
    if (user->mfaMethod) {
        const OpenedChallenge opened = openLoggedChallenge(store, *user, *user->mfaMethod);
        sendPage(res, 200,
                 secondFactorPage(state, opened.token,
                                  hintFor(*user, *user->mfaMethod).value_or(""), ""));
        return std::nullopt;
    }
    return user;
}

// The code form: the account once the code is right; otherwise the page has
// answered (the code form again, or the first form once the attempt has ended).
std::optional<User> pageSecondFactor(const httplib::Request& req, httplib::Response& res,
                                     AuthStore& store, const OAuthRequest& request)
{
    const std::string state = req.get_param_value("state");
    const std::string token = req.get_param_value("mfa_token");
    // The API's errors are caught and shown as a page, since a browser is waiting for HTML and not
    // for JSON. Other exceptions pass through.
    try {
        return passSecondFactor(store, token, req.get_param_value("code"));
    } catch (const ApiError& error) {
        // Looks the challenge up again to see whether it survived the failure. After a wrong or
        // expired code it is still there and the code form returns with the same token; once it
        // has ended, another code would be useless and the password form comes back.
        if (store.challenges().findChallenge(token)) {
            sendPage(res, error.status(), secondFactorPage(state, token, "", error.what()));
        } else {
            sendPage(res, error.status(), signInPage(state, request.provider, "", error.what()));
        }
        return std::nullopt;
    }
}

void addPasswordRoutes(Router& router, AuthStore& store)
{
    router.add("POST", "/api/v1/auth/token",
               [&store](const httplib::Request& req, httplib::Response& res) {
                   const Json body = parseJsonBody(req);
                   const std::string email = requiredText(body, "email");
                   const std::string password = requiredText(body, "password");
                   // Read before the credentials are checked, so an unusable body is refused
                   // without a sign-in being tried.
                   const DeviceInfo device = deviceInfoFrom(body);
                   const std::optional<User> user = store.signIn(email, password);
                   if (!user) {
                       throw ApiError(401, "invalid_credentials",
                                      "The e-mail or password is incorrect.");
                   }
                   // With a second factor no session starts here and the device details are
                   // dropped; verify-mfa reads them again from its own request.
                   if (user->mfaMethod) {
                       sendChallenge(res, store, *user, *user->mfaMethod);
                   } else {
                       sendSignedIn(res, store, *user, device);
                   }
               });
    router.add("POST", "/api/v1/auth/verify-mfa",
               [&store](const httplib::Request& req, httplib::Response& res) {
                   const Json body = parseJsonBody(req);
                   const std::string token = requiredText(body, "mfa_token");
                   const std::string code = requiredText(body, "code");
                   // Must come before passSecondFactor, which closes the challenge: a body that
                   // cannot be read then leaves the code usable for another try.
                   const DeviceInfo device = deviceInfoFrom(body);
                   sendSignedIn(res, store, passSecondFactor(store, token, code), device);
               });
    router.add("POST", "/api/v1/auth/resend-mfa",
               [&store](const httplib::Request& req, httplib::Response& res) {
                   const Json body = parseJsonBody(req);
                   const std::string token = requiredText(body, "mfa_token");
                   const std::optional<std::string> target = optionalText(body, "switch_to_method");
                   // The token is the only proof the client has at this point, so the account is
                   // taken from the challenge and not from the request.
                   const PendingChallenge challenge = liveChallenge(store, token);
                   const std::optional<User> user = store.userById(challenge.userId);
                   if (!user) {
                       throw ApiError(401, "invalid_mfa_token", "The account no longer exists.");
                   }
                   const std::string method = target.value_or(challenge.method);
                   // Refuses only a plain resend. Naming "totp" as the target is a switch back
                   // from e-mail or text message, and that is left to methodAllowed.
                   if (!target && method == "totp") {
                       throw ApiError(422, "resend_unavailable",
                                      "An authenticator app code cannot be sent again.");
                   }
                   // Applies to the challenge's own method too, so a resend by text message is
                   // refused if the account has no phone number now.
                   if (!methodAllowed(*user, method)) {
                       throw ApiError(422, "invalid_method",
                                      "This account cannot receive codes that way.",
                                      Json{{"field", "switch_to_method"}});
                   }
                   // Opens a new challenge and does not extend the old one, so the client must go
                   // on with the mfa_token from this answer.
                   sendChallenge(res, store, *user, method);
               });
}

// Both routes take the refresh token from the body and ask for no bearer token, so they still work
// after the access token has expired.
void addSessionRoutes(Router& router, AuthStore& store)
{
    router.add("POST", "/api/v1/auth/refresh",
               [&store](const httplib::Request& req, httplib::Response& res) {
                   const std::string refreshToken =
                       requiredText(parseJsonBody(req), "refresh_token");
                   // The new tokens exist only in this answer, so the client has to store them
                   // before its next refresh.
                   const std::optional<IssuedTokens> tokens = store.rotate(refreshToken);
                   if (!tokens) {
                       throw ApiError(401, "invalid_token", "The refresh token is invalid.");
                   }
                   sendData(res, tokensJson(*tokens));
               });
    router.add("POST", "/api/v1/auth/logout",
               [&store](const httplib::Request& req, httplib::Response& res) {
                   const std::string refreshToken =
                       requiredText(parseJsonBody(req), "refresh_token");
                   // An unknown token is already signed out: logging out never fails on it.
                   store.endSession(refreshToken);
                   sendData(res, Json{{"status", "ok"}});
               });
}

void addSingleSignOnRoutes(Router& router, AuthStore& store)
{
    router.add("POST", "/api/v1/auth/sso-check",
               [&store](const httplib::Request& req, httplib::Response& res) {
                   const std::string email = requiredText(parseJsonBody(req), "email");
                   const std::optional<SsoDomain> sso = store.workspaces().ssoForEmail(email);
                   if (!sso) {
                       // The same four keys are sent as for a match, with nulls for the unknown
                       // ones, so a client needs no test for missing fields.
                       sendData(res, Json{{"sso_available", false},
                                          {"require_sso", false},
                                          {"provider", nullptr},
                                          {"account_uuid", nullptr}});
                       return;
                   }
                   sendData(res, Json{{"sso_available", true},
                                      {"require_sso", sso->requireSso},
                                      {"provider", sso->provider},
                                      {"account_uuid", sso->workspace.accountUuid}});
               });
    router.add(
        "POST", "/api/v1/auth/oauth/start",
        [&store](const httplib::Request& req, httplib::Response& res) {
            const Json body = parseJsonBody(req);
            const std::string provider = requiredText(body, "provider");
            const std::string redirectUri = requiredText(body, "redirect_uri");
            const std::optional<std::string> accountUuid = optionalText(body, "account_uuid");
            // This check and the two below run before anything is stored, so the later steps can
            // take the provider, address and workspace from the stored request.
            if (!isProvider(provider)) {
                throw ApiError(422, "invalid_provider", "Unknown sign-in provider.",
                               Json{{"field", "provider"}});
            }
            // The address must equal the app's exactly; a prefix or an added query is not enough.
            // The later redirects, which carry the one-time code, use this stored value and
            // nothing from the form.
            if (redirectUri != appRedirectUri) {
                throw ApiError(422, "invalid_redirect_uri",
                               "The redirect address is not registered.",
                               Json{{"field", "redirect_uri"}});
            }
            if (accountUuid && !store.workspaces().byAccountUuid(*accountUuid)) {
                throw ApiError(404, "workspace_not_found", "No such workspace.");
            }
            const std::string state = store.challenges().createOAuthRequest(
                OAuthRequest{provider, redirectUri, accountUuid});
            // The port is the one this request arrived on, so the link fits whichever port the
            // server listens on.
            sendData(res, Json{{"auth_url", "http://127.0.0.1:" + std::to_string(req.local_port) +
                                                "/oauth/authorize?state=" + state},
                               {"provider", provider}});
        });
    router.add(
        "GET", "/oauth/authorize", [&store](const httplib::Request& req, httplib::Response& res) {
            const std::string state = req.get_param_value("state");
            const std::optional<OAuthRequest> request = store.challenges().findOAuthRequest(state);
            if (!request) {
                sendPage(res, 400, expiredSignInPage());
                return;
            }
            // Showing the form does not use up the request, so the page can be reloaded until the
            // state expires.
            sendPage(res, 200, signInPage(state, request->provider, "", ""));
        });
    router.add(
        "POST", "/oauth/authorize", [&store](const httplib::Request& req, httplib::Response& res) {
            // httplib puts the fields of a posted form among the parameters, so they are read in
            // the same way as a query.
            const std::string state = req.get_param_value("state");
            const std::optional<OAuthRequest> request = store.challenges().findOAuthRequest(state);
            if (!request) {
                sendPage(res, 400, expiredSignInPage());
                return;
            }
            // Handled before any field is checked, as the form may be empty. Closing the request
            // first makes the link useless afterwards, and the app gets the state back to match
            // the refusal to its attempt.
            if (req.get_param_value("action") == "cancel") {
                store.challenges().closeOAuthRequest(state);
                res.set_redirect(
                    withQuery(request->redirectUri, "error=access_denied&state=" + state));
                return;
            }
            // The hidden mfa_token field tells the two forms apart; the second one comes without
            // the password, which was checked when the challenge was opened.
            const std::optional<User> user = req.has_param("mfa_token")
                                                 ? pageSecondFactor(req, res, store, *request)
                                                 : pagePassword(req, res, store, *request);
            // A page has already been sent. The request stays open, so the form in it can be
            // posted with the same state.
            if (!user) {
                return;
            }
            // A sign-in that was started for a workspace makes the user a member of it. The
            // workspace existed at the start but is looked up again, and if it is gone the sign-in
            // goes on without it.
            if (request->accountUuid) {
                if (const auto workspace =
                        store.workspaces().byAccountUuid(*request->accountUuid)) {
                    store.workspaces().addMember(workspace->id, user->id, "user");
                }
            }
            // The redirect carries a short-lived code and not the tokens, which keeps them out of
            // the address; the app trades the code in at oauth/complete. Closing the request then
            // stops the same form from producing a second code.
            const std::string code = store.challenges().issueOAuthCode(user->id);
            store.challenges().closeOAuthRequest(state);
            res.set_redirect(withQuery(request->redirectUri, "code=" + code + "&state=" + state));
        });
    router.add(
        "POST", "/api/v1/auth/oauth/complete",
        [&store](const httplib::Request& req, httplib::Response& res) {
            const Json body = parseJsonBody(req);
            const std::string code = requiredText(body, "code");
            // Read before redeemOAuthCode, which uses the code up; an unreadable body then does
            // not cost the user the sign-in.
            const DeviceInfo device = deviceInfoFrom(body);
            const std::optional<std::int64_t> userId = store.challenges().redeemOAuthCode(code);
            // A bad code and an account deleted since the redirect both leave user empty and get
            // the same 400.
            const std::optional<User> user = userId ? store.userById(*userId) : std::nullopt;
            if (!user) {
                throw ApiError(400, "invalid_code", "The sign-in code is invalid or has expired.");
            }
            sendSignedIn(res, store, *user, device);
        });
}

void addAppleRoute(Router& router, AuthStore& store)
{
    router.add("POST", "/api/v1/auth/apple",
               [&store](const httplib::Request& req, httplib::Response& res) {
                   const Json body = parseJsonBody(req);
                   // The result is checked only after the remaining fields are read, so an error
                   // in one of those is reported ahead of a bad token.
                   const std::optional<AppleIdentity> identity =
                       parseAppleToken(requiredText(body, "identity_token"));
                   const std::optional<std::string> name = joinedName(
                       optionalText(body, "given_name"), optionalText(body, "family_name"));
                   const DeviceInfo device = deviceInfoFrom(body);
                   if (!identity) {
                       throw ApiError(401, "invalid_identity_token",
                                      "The Apple identity token is invalid.");
                   }
                   // The subject is tried before the address, so an account once linked is found
                   // even when the token brings a different e-mail. The address serves only for
                   // the first Apple sign-in, to find an account made some other way.
                   std::optional<User> user = store.userByAppleSubject(identity->subject);
                   if (!user) {
                       user = store.userByEmail(identity->email);
                       if (user) {
                           // From now on the lookup by subject finds this account. Its stored name
                           // is kept; the name in the request is used only for a new account.
                           store.linkAppleSubject(user->id, identity->subject);
                       } else {
                           // The empty password marks an account that signs in without one, and
                           // the subject is stored at once, so no separate link step is needed.
                           user = store.createUser(NewUser{identity->email, "", name, std::nullopt,
                                                           std::nullopt, identity->subject});
                       }
                   }
                   if (!user) {
                       throw ApiError(409, "conflict", "The account could not be created.");
                   }
                   sendSignedIn(res, store, *user, device);
               });
}

} // namespace

// The single entry point for this side. No method and path pair is registered twice by these
// calls, so their order does not matter.
void addSignInRoutes(Router& router, AuthStore& store)
{
    addPasswordRoutes(router, store);
    addSessionRoutes(router, store);
    addSingleSignOnRoutes(router, store);
    addAppleRoute(router, store);
}

} // namespace ketravo::devserver
