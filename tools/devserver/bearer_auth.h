#pragma once
// The bearer check every authenticated route runs first: the account behind
// the request's "Authorization: Bearer <token>", or ApiError 401 with code
// "token_expired" (a known token past its lifetime) or "invalid_token"
// (missing, malformed or unknown).

#include "auth_store.h"

#include <httplib.h>

namespace ketravo::devserver {

User requireBearer(const httplib::Request& req, AuthStore& store);

} // namespace ketravo::devserver
