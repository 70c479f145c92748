#include "auth/oauth_coordinator.h"

#include "auth/auth_log.h"

#include <QDebug>
#include <QUrlQuery>

namespace ketravo {

OAuthCoordinator::OAuthCoordinator(AuthRepository& repository, WebAuthenticator& webAuthenticator)
    : _repository(repository)
    , _webAuthenticator(webAuthenticator)
{}

QCoro::Task<std::optional<User>> OAuthCoordinator::signIn(OAuthProvider provider,
                                                          std::optional<QString> accountUuid)
{
    return _signIn.run([this, provider, accountUuid = std::move(accountUuid)] {
        return _run(provider, accountUuid);
    });
}

QCoro::Task<std::optional<User>> OAuthCoordinator::_run(OAuthProvider provider,
                                                        std::optional<QString> accountUuid)
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<QString> starting =
        _repository.startOAuthAuthorizationUrl(std::move(accountUuid), provider);
    const QString authorisationUrl = co_await std::move(starting);
    if (!alive) {
        throw OAuthCancelled();
    }
    const QString state = QUrlQuery(QUrl(authorisationUrl))
                              .queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    QCoro::Task<QUrl> authenticating = _callbackFrom(QUrl(authorisationUrl));
    const QUrl callback = co_await std::move(authenticating);
    if (!alive) {
        throw OAuthCancelled();
    }
    const QUrlQuery answer(callback);
    // Any web page can open a ketravo:// link while a sign-in waits; one that
    // does not carry this sign-in's state must not sign the user in to the
    // account of whoever made it.
    if (!state.isEmpty() &&
        answer.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != state) {
        qCWarning(oauthLog).noquote() << "[OAuth] callback does not answer this sign-in; ignored.";
        throw OAuthCancelled();
    }
    const QString code = answer.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty()) {
        throw OAuthCancelled();
    }
    QCoro::Task<std::optional<User>> completing = _repository.completeOAuth(code);
    const std::optional<User> user = co_await std::move(completing);
    co_return user;
}

QCoro::Task<QUrl> OAuthCoordinator::_callbackFrom(QUrl authorisationUrl)
{
    // Whatever ends the web session early (closed window, time limit, no
    // browser) means the same to the user: the sign-in did not happen.
    try {
        QCoro::Task<QUrl> authenticating = _webAuthenticator.authenticate(authorisationUrl);
        const QUrl callback = co_await std::move(authenticating);
        co_return callback;
    } catch (...) {
    }
    throw OAuthCancelled();
}

} // namespace ketravo
