/*
 * Holds the state of one pending second factor and runs its verify and resend calls against the
 * repository. open() and close() set or drop token, method and hint together, and the token alone
 * decides whether a challenge is open.
 */
#include "auth/second_factor_challenge.h"

#include "api/api_error.h"

namespace ketravo {

SecondFactorChallenge::SecondFactorChallenge(AuthRepository& repository)
    : _repository(repository)
{}

void SecondFactorChallenge::open(const MfaRequired& challenge)
{
    _token = challenge.mfaToken;
    _method = challenge.mfaMethod;
    _hint = challenge.mfaHint;
}

void SecondFactorChallenge::close()
{
    _token.reset();
    _method.reset();
    _hint.reset();
}

QCoro::Task<std::optional<User>> SecondFactorChallenge::verify(QString code)
{
    const Lifetime::Watch alive = _lifetime.watch();
    const QString token = _requireToken();
    // When the server refuses the code, the exception leaves here before close(), so the challenge
    // stays open for another try.
    QCoro::Task<std::optional<User>> verifying = _repository.verifyMfa(code, token);
    std::optional<User> user = co_await std::move(verifying);
    // Must come before any member is touched, as the object may have been destroyed during the
    // wait.
    alive.check();
    close();
    co_return user;
}

QCoro::Task<void> SecondFactorChallenge::resend(std::optional<QString> targetMethod)
{
    const Lifetime::Watch alive = _lifetime.watch();
    const QString token = _requireToken();
    QCoro::Task<MfaRequired> resending = _repository.resendMfa(token, targetMethod);
    const MfaRequired challenge = co_await std::move(resending);
    alive.check();
    // Replaces the token too, so the next verify uses the new one. A failed resend keeps the old
    // challenge.
    open(challenge);
}

QString SecondFactorChallenge::_requireToken() const
{
    if (!_token) {
        throw ApiException(QStringLiteral("unknown"),
                           QStringLiteral("No MFA challenge in progress."));
    }
    return *_token;
}

} // namespace ketravo
