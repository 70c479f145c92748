/*
 * Builds the request of a password sign-in and sorts the server's answer into a finished session
 * or a pending second factor. LoginOutcome::fromData makes that choice and passes a plain answer
 * on to LoginSuccess::fromData, which reads the tokens first and then the user. The caller's `now`
 * travels down to the token reader.
 */
#include "auth/models/login.h"

#include "api/record_fields.h"

namespace ketravo {

namespace {

std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString orNull(const std::optional<QString>& text)
{
    return text.value_or(QStringLiteral("null"));
}

} // namespace

LoginRequest LoginRequest::withDevice(const DeviceIdentity& identity, QString email,
                                      QString password)
{
    // The values fill the fields by position, so they must follow the declaration order in
    // LoginRequest. Most are plain QStrings, and two swapped ones would still compile.
    return {std::move(email),  std::move(password), identity.deviceName,
            identity.deviceId, identity.platform,   identity.appVersion};
}

Json LoginRequest::toJson() const
{
    Json json = Json::object();
    json["email"] = utf8(email);
    json["password"] = utf8(password);
    // An absent name leaves the member out; a name that is set but empty is still sent, as "".
    if (deviceName) {
        json["device_name"] = utf8(*deviceName);
    }
    json["device_id"] = utf8(deviceId);
    json["platform"] = utf8(platform);
    json["app_version"] = utf8(appVersion);
    return json;
}

QString LoginRequest::toString() const
{
    return QStringLiteral("LoginRequest(%1, password: <redacted>, device: %2, %3)")
        .arg(email, deviceId, platform);
}

LoginSuccess LoginSuccess::fromData(const Json& data, const QDateTime& now)
{
    LoginSuccess success{authTokensFromData(data, now), std::nullopt};
    // Without a `user` object the sign-in still succeeds, with the tokens alone.
    if (const Json* user = fields::objectOf(data, "user")) {
        success.user = User::fromJson(*user);
    }
    return success;
}

QString LoginSuccess::toString() const
{
    return QStringLiteral("LoginSuccess(%1, user: %2)")
        .arg(tokens.toString(), user ? user->toString() : QStringLiteral("null"));
}

QString MfaRequired::toString() const
{
    return QStringLiteral("MfaRequired(token: <redacted>, method: %1, hint: %2)")
        .arg(orNull(mfaMethod), orNull(mfaHint));
}

LoginOutcome LoginOutcome::fromData(const Json& data, const QDateTime& now)
{
    // Only the JSON value true asks for a second factor; any other value of the
    // flag leaves a plain sign-in answer.
    const Json* flag = jsonMember(data, "mfa_required");
    const bool mfaFlagged = flag && flag->is_boolean() && flag->get<bool>();
    // A token without the flag is enough to get here. The flag without a token makes requiredText
    // throw, so such an answer is not read as a plain sign-in.
    if (mfaFlagged || jsonMember(data, "mfa_token")) {
        return MfaRequired{fields::requiredText(data, "mfa_token"),
                           fields::optionalText(data, "mfa_method"),
                           fields::optionalText(data, "mfa_hint")};
    }
    return LoginSuccess::fromData(data, now);
}

QString LoginOutcome::toString() const
{
    // The variant holds one of two types, so mfaRequired() is not null when success() is.
    return success() ? success()->toString() : mfaRequired()->toString();
}

} // namespace ketravo
