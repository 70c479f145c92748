#pragma once
// The account routes under /api/v1/auth: sign-in with e-mail and password,
// token refresh (rotating both tokens) and the signed-in account. With test
// controls on, also POST /__test/expire-tokens, which expires every access
// token issued so far so tests can reach the refresh path without waiting.

#include "auth_store.h"
#include "router.h"

namespace ketravo::devserver {

void addAuthRoutes(Router& router, AuthStore& store);
void addAuthTestRoutes(Router& router, AuthStore& store);

} // namespace ketravo::devserver
