#pragma once
// The second-factor challenge a password sign-in may open: its token, the method the
// code was sent by and the hint that goes with it. A code is verified against the
// open challenge, which then closes; a resend (optionally by another method) replaces
// it with the server's new one. Verifying or resending with no challenge open fails with
// an ApiException "No MFA challenge in progress.". Coroutines still waiting when the
// challenge is destroyed end with an error at their next step.

#include "auth/auth_repository.h"
#include "auth/models/login.h"
#include "auth/models/user.h"
#include "core/lifetime.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace ketravo {

class SecondFactorChallenge
{
public:
    // The repository outlives the challenge.
    explicit SecondFactorChallenge(AuthRepository& repository);

    const std::optional<QString>& token() const { return _token; }
    const std::optional<QString>& method() const { return _method; }
    const std::optional<QString>& hint() const { return _hint; }

    void open(const MfaRequired& challenge);
    void close();

    // The user the server answered with, if it did.
    QCoro::Task<std::optional<User>> verify(QString code);
    QCoro::Task<void> resend(std::optional<QString> targetMethod);

private:
    QString _requireToken() const;

    AuthRepository& _repository;
    std::optional<QString> _token;
    std::optional<QString> _method;
    std::optional<QString> _hint;

    Lifetime _lifetime{"SecondFactorChallenge"};
};

} // namespace ketravo
