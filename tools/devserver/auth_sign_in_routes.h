#pragma once
// The sign-in routes under /api/v1/auth, all without a bearer token:
//   POST token            e-mail and password; tokens, or a second-factor challenge
//                         for accounts that have one (the code goes to the log)
//   POST verify-mfa       the challenge's token and code; tokens
//   POST resend-mfa       a new challenge, by the same method or by switch_to_method
//   POST refresh          rotates the device's token pair
//   POST logout           signs the refresh token's device out (its access tokens
//                         stay valid until they expire, for a last sync)
//   POST sso-check        whether the e-mail's domain offers or requires single sign-on
//   POST oauth/start      an authorisation address on this server's own sign-in page
//   POST oauth/complete   exchanges the one-time code of the redirect for tokens
//   POST apple            a test identity token "apple-dev:<subject>:<email>"
// and the sign-in page itself: GET /oauth/authorize?state=… shows the form,
// POST /oauth/authorize answers 302 to "<redirect_uri>?code=…&state=…" (or
// "?error=access_denied&state=…" when cancelled).

#include "auth_store.h"
#include "router.h"

namespace ketravo::devserver {

// The only redirect address an authorisation may name.
inline constexpr const char* appRedirectUri = "ketravo://auth/callback";

void addSignInRoutes(Router& router, AuthStore& store);

} // namespace ketravo::devserver
