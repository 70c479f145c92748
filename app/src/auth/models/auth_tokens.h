#pragma once
// Reads the token pair from a sign-in or refresh answer: both tokens are required texts;
// the expiry is `now` plus `expires_in` seconds when that is a number, else the
// ISO 8601 text of `access_token_expires_at` (or `expires_at`), else none.

#include "api/auth_tokens.h"
#include "api/response_body.h"

#include <QDateTime>

namespace ketravo {

// Throws AuthRecordError on a missing token or a member of the wrong type.
AuthTokens authTokensFromData(const Json& data,
                              const QDateTime& now = QDateTime::currentDateTime());

} // namespace ketravo
