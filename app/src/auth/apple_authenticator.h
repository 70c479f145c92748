#pragma once
// Sign-in with an Apple ID: the seam the auth controller asks for a credential.
// This platform has no Apple ID service, so the only implementation here,
// UnavailableAppleAuthenticator, answers as if the user had cancelled: no
// credential, no error. No control on this platform offers the flow.

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace ketravo {

// What an Apple ID sign-in hands to the server: the identity token and, on the
// first sign-in only, the user's name.
struct AppleCredential
{
    QString identityToken;
    std::optional<QString> givenName;
    std::optional<QString> familyName;
};

class AppleAuthenticator
{
public:
    virtual ~AppleAuthenticator() = default;

    // A credential, or nothing when the user cancelled or no identity token came back.
    virtual QCoro::Task<std::optional<AppleCredential>> authenticate() = 0;
};

class UnavailableAppleAuthenticator : public AppleAuthenticator
{
public:
    QCoro::Task<std::optional<AppleCredential>> authenticate() override { co_return std::nullopt; }
};

} // namespace ketravo
