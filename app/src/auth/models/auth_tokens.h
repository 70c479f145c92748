#pragma once
// The token pair a sign-in or refresh hands out. Its text form never shows the tokens.
// fromData reads a sign-in or refresh answer: both tokens are required texts;
// the expiry is `now` plus `expires_in` seconds when that is a number, else the
// ISO 8601 text of `access_token_expires_at` (or `expires_at`), else none.

#include "api/response_body.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace ketravo {

struct AuthTokens
{
    QString accessToken;
    QString refreshToken;
    // Informational only: refresh is driven by 401 answers, not by this time.
    std::optional<QDateTime> expiry;

    // Throws AuthRecordError on a missing token or a member of the wrong type.
    static AuthTokens fromData(const Json& data,
                               const QDateTime& now = QDateTime::currentDateTime());

    QString toString() const
    {
        return QStringLiteral("AuthTokens(access: <redacted>, refresh: <redacted>, expiry: %1)")
            .arg(expiry ? expiry->toString(Qt::ISODate) : QStringLiteral("null"));
    }
};

} // namespace ketravo
