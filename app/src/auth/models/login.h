#pragma once
// Password sign-in: what the client sends and what it gets back.
//   LoginRequest  e-mail, password and this installation's device fields;
//                 toJson keeps the server's member order and leaves
//                 `device_name` out when there is none
//   LoginOutcome  either LoginSuccess (tokens and, when the answer has one, the
//                 user) or MfaRequired (a second factor is pending: its token,
//                 method "totp", "email" or "sms", and where the code went)
// An answer is MfaRequired when `mfa_required` is the JSON value true or an
// `mfa_token` is present; any other `mfa_required` ("true", 1) is no request. Text forms never show
// a password or a token.

#include "api/response_body.h"
#include "auth/models/auth_tokens.h"
#include "auth/models/device_identity.h"
#include "auth/models/user.h"

#include <QString>
#include <optional>
#include <variant>

namespace ketravo {

struct LoginRequest
{
    QString email;
    QString password;
    std::optional<QString> deviceName;
    QString deviceId;
    QString platform;
    QString appVersion;

    static LoginRequest withDevice(const DeviceIdentity& identity, QString email, QString password);

    Json toJson() const;
    QString toString() const;
};

struct LoginSuccess
{
    AuthTokens tokens;
    std::optional<User> user;

    static LoginSuccess fromData(const Json& data,
                                 const QDateTime& now = QDateTime::currentDateTime());

    QString toString() const;
};

struct MfaRequired
{
    QString mfaToken;
    std::optional<QString> mfaMethod;
    std::optional<QString> mfaHint;

    QString toString() const;
};

class LoginOutcome
{
public:
    LoginOutcome(LoginSuccess success)
        : _value(std::move(success))
    {}
    LoginOutcome(MfaRequired mfaRequired)
        : _value(std::move(mfaRequired))
    {}

    // Throws AuthRecordError when the answer fits neither member.
    static LoginOutcome fromData(const Json& data,
                                 const QDateTime& now = QDateTime::currentDateTime());

    // Exactly one of these is set.
    const LoginSuccess* success() const { return std::get_if<LoginSuccess>(&_value); }
    const MfaRequired* mfaRequired() const { return std::get_if<MfaRequired>(&_value); }

    QString toString() const;

private:
    std::variant<LoginSuccess, MfaRequired> _value;
};

} // namespace ketravo
