#pragma once
// The token pair a sign-in or refresh hands out. Its text form never shows the tokens.
// Reading it from a server answer is the account layer's job (auth/models/auth_tokens.h).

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

    QString toString() const
    {
        return QStringLiteral("AuthTokens(access: <redacted>, refresh: <redacted>, expiry: %1)")
            .arg(expiry ? expiry->toString(Qt::ISODate) : QStringLiteral("null"));
    }
};

} // namespace ketravo
