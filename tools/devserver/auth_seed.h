#pragma once
// The accounts every data directory has after start-up, so a developer can
// sign in at once (their credentials are printed to the log):
//   the demo account (no second factor): admin of "Ketravo Demo" and a
//     member of "Side Project", both with the notes app, so the app shows
//     its workspace picker after sign-in
//   totp@ketravo.test: the same password, a second factor by authenticator
//     app (the code of each sign-in is printed to the log), manager of
//     "Ketravo Demo"
// The workspaces themselves come from a migration. Existing accounts keep
// their passwords; missing memberships are added again.

#include "auth_store.h"

#include <string>

namespace ketravo::devserver {

inline constexpr const char* totpEmail = "totp@ketravo.test";

void seedAccounts(AuthStore& store, const std::string& demoEmail, const std::string& password);

} // namespace ketravo::devserver
