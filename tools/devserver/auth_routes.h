#pragma once
// The account routes under /api/v1/auth. The sign-in side (password, second
// factor, refresh, logout, SSO check, OAuth with its sign-in page, Apple) is in
// auth_sign_in_routes.h; with a bearer token:
//   GET    me                the account, with the workspace it acts in as tenant
//   GET    workspaces        its workspaces with apps and roles, the current one marked
//   POST   switch-workspace  a new access token acting in the workspace (refresh token kept)
//   GET    devices           its signed-in devices, the asking one marked current
//   DELETE devices/<uid>     ends that device's session
//   POST   delete-account    {"confirm": "DELETE", "password"}; accounts with a password
//                            answer 403 "password_required" or "invalid_password"
// With test controls on (addAuthTestRoutes):
//   POST /__test/expire-tokens             every access token issued so far expires
//   GET  /__test/auth/codes?email=…        the account's open second-factor challenge:
//   POST /__test/auth/codes {"email"}      {"email", "method", "code", "code_expires_at"}
//   POST /__test/auth/expire-codes         every second-factor code issued so far expires
//   POST /__test/auth/users {"email", "password"?, "name"?, "mfa_method"?, "phone"?,
//                            "workspaces"?: [{"account_uuid", "role"?, "is_guest"?}]}
//                                          a new account (201 with its uuid and e-mail)

#include "auth_store.h"
#include "router.h"

namespace ketravo::devserver {

void addAuthRoutes(Router& router, AuthStore& store);
void addAuthTestRoutes(Router& router, AuthStore& store);

} // namespace ketravo::devserver
