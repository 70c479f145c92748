#pragma once
// The texts the sign-in, lock and enrollment screens build from the session,
// as plain functions of their inputs:
//   mfaSubText              what the second-factor stage says about where the code is
//   workspaceSubtitle       role, guest mark and apps of one workspace card
//   ssoProviderLabel        "Google", "Microsoft" or "SSO" for a provider button
//   lockScreenBiometricName / enrollmentBiometricName
//                           how the two screens call the machine's biometric; a
//                           fingerprint reader is a "fingerprint" on this platform

#include "auth/biometric_authenticator.h"
#include "auth/models/single_sign_on.h"
#include "auth/models/workspace.h"

#include <QString>
#include <optional>

namespace ketravo {

QString mfaSubText(const std::optional<QString>& method, const std::optional<QString>& hint);

// "Send new code" is offered unless the code comes from an authenticator app;
// "Verify with email instead" unless it already goes by e-mail.
bool offersNewCode(const std::optional<QString>& method);
bool offersEmailInstead(const std::optional<QString>& method);

QString workspaceRoleLabel(WorkspaceRole role);
QString workspaceSubtitle(const Workspace& workspace);

QString ssoProviderLabel(OAuthProvider provider);

QString lockScreenBiometricName(BiometricKind kind);
QString enrollmentBiometricName(BiometricKind kind);

} // namespace ketravo
