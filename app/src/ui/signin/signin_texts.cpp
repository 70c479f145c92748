/*
 * Builds the sign-in wording from plain values and keeps no state. Missing or unspecific input
 * gets a general wording instead of an error: a second factor without a method is described as
 * e-mail, and an unnamed biometric as "biometrics" or "biometric unlock".
 */
#include "ui/signin/signin_texts.h"

#include <QStringList>

namespace ketravo {

QString mfaSubText(const std::optional<QString>& method, const std::optional<QString>& hint)
{
    // An empty optional equals no string, so a missing method passes this test and the SMS test
    // below and ends as "email". With "sms" and the hint "**42" the text is "Enter the 6-digit
    // code sent by SMS to **42."
    if (method == QLatin1String("totp")) {
        return QStringLiteral("Open your authenticator app and enter the 6-digit code.");
    }
    QString text = QStringLiteral("Enter the 6-digit code sent by ");
    text += method == QLatin1String("sms") ? QStringLiteral("SMS") : QStringLiteral("email");
    if (hint && !hint->isEmpty()) {
        text += QStringLiteral(" to ") + *hint;
    }
    return text + QLatin1Char('.');
}

bool offersNewCode(const std::optional<QString>& method)
{
    return method != QLatin1String("totp");
}

bool offersEmailInstead(const std::optional<QString>& method)
{
    // The has_value test is needed because an empty optional also compares unequal to "email". A
    // missing method is already worded as e-mail, so no switch is offered.
    return method.has_value() && *method != QLatin1String("email");
}

QString workspaceRoleLabel(WorkspaceRole role)
{
    switch (role) {
    case WorkspaceRole::admin:
        return QStringLiteral("Admin");
    case WorkspaceRole::manager:
        return QStringLiteral("Manager");
    case WorkspaceRole::user:
        break;
    }
    return QStringLiteral("Member");
}

QString workspaceSubtitle(const Workspace& workspace)
{
    // A manager who is a guest with the apps Notes and Tasks gets "Manager · Guest · Notes,
    // Tasks"; a plain user without apps gets "Member · No apps available".
    QStringList parts{workspaceRoleLabel(workspace.role)};
    if (workspace.isGuest) {
        parts << QStringLiteral("Guest");
    }
    QStringList apps;
    for (const WorkspaceApp& app : workspace.apps) {
        apps << app.name;
    }
    parts << (apps.isEmpty() ? QStringLiteral("No apps available")
                             : apps.join(QStringLiteral(", ")));
    return parts.join(QStringLiteral(" · "));
}

QString ssoProviderLabel(OAuthProvider provider)
{
    switch (provider) {
    case OAuthProvider::google:
        return QStringLiteral("Google");
    case OAuthProvider::microsoft:
        return QStringLiteral("Microsoft");
    case OAuthProvider::sso:
        break;
    }
    return QStringLiteral("SSO");
}

QString lockScreenBiometricName(BiometricKind kind)
{
    switch (kind) {
    case BiometricKind::face:
        return QStringLiteral("Face ID");
    case BiometricKind::fingerprint:
        return QStringLiteral("fingerprint");
    case BiometricKind::generic:
    case BiometricKind::none:
        break;
    }
    return QStringLiteral("biometrics");
}

QString enrollmentBiometricName(BiometricKind kind)
{
    switch (kind) {
    case BiometricKind::face:
        return QStringLiteral("Face ID");
    case BiometricKind::fingerprint:
        return QStringLiteral("fingerprint unlock");
    // Machines with no biometric share the generic wording, so the sentence around it is never
    // left with a gap.
    case BiometricKind::generic:
    case BiometricKind::none:
        break;
    }
    return QStringLiteral("biometric unlock");
}

} // namespace ketravo
