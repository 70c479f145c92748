#pragma once
// Sign-in with an OAuth provider (Google, Microsoft, single sign-on): asks the
// server for the authorisation address, lets the WebAuthenticator take the user
// through the provider's pages, reads the one-time `code` out of the
// ketravo://auth/callback address it comes back with, and redeems it for the
// session. A flow that ends without a code (window closed, time limit passed,
// provider refused, empty code, or a callback whose `state` is not the one of
// this sign-in's authorisation address) throws OAuthCancelled; server failures
// arrive as ApiException.
//
// One flow at a time: while a sign-in is open, every further call waits for
// that one and gets its result, whichever provider it names. The next call
// after it ends starts a new flow.

#include "auth/auth_repository.h"
#include "auth/models/single_sign_on.h"
#include "auth/models/user.h"
#include "auth/web_authenticator.h"
#include "core/lifetime.h"
#include "core/single_flight.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace ketravo {

class OAuthCoordinator
{
public:
    // Both collaborators outlive the coordinator.
    OAuthCoordinator(AuthRepository& repository, WebAuthenticator& webAuthenticator);

    OAuthCoordinator(const OAuthCoordinator&) = delete;
    OAuthCoordinator& operator=(const OAuthCoordinator&) = delete;

    // The user of the server's answer, or none when it named none.
    QCoro::Task<std::optional<User>> signIn(OAuthProvider provider,
                                            std::optional<QString> accountUuid);

private:
    QCoro::Task<std::optional<User>> _run(OAuthProvider provider,
                                          std::optional<QString> accountUuid);
    QCoro::Task<QUrl> _callbackFrom(QUrl authorisationUrl);

    AuthRepository& _repository;
    WebAuthenticator& _webAuthenticator;
    // The open sign-in that every caller waits on.
    SingleFlight<std::optional<User>> _signIn;
    // A flow that resumes after destruction ends as cancelled.
    Lifetime _lifetime{"OAuthCoordinator"};
};

} // namespace ketravo
