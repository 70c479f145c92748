/*
 * Keeps the two tokens of a session in different places: the refresh token goes through the secure
 * store, the access token stays in a member. save() and clear() change both, updateAccessToken()
 * only the member.
 */
#include "auth/secure_token_store.h"

#include "auth/auth_log.h"

#include <QDebug>
#include <exception>

namespace ketravo {

namespace {

const QString refreshTokenKey = QStringLiteral("ketravo.auth.refresh_token");

} // namespace

SecureTokenStore::SecureTokenStore(std::shared_ptr<SecureStore> store)
    : _store(std::move(store))
{}

QCoro::Task<void> SecureTokenStore::save(AuthTokens tokens)
{
    const std::shared_ptr<SecureStore> store = _store;
    QString key = refreshTokenKey;
    QString refreshToken = tokens.refreshToken;
    // Only the write is guarded, so a storage error still reaches the assignment below and the
    // session works in memory.
    try {
        co_await store->write(std::move(key), std::move(refreshToken));
    } catch (const std::exception& error) {
        qCWarning(secureTokenStoreLog).noquote()
            << QStringLiteral("[SecureTokenStore] write failed: ") +
                   QString::fromUtf8(error.what()) +
                   QStringLiteral(" — session is in-memory only, will not survive a restart. "
                                  "(Unlock the login keyring, or install a Secret Service "
                                  "provider, so that the session is kept.)");
    }
    _accessToken = std::move(tokens.accessToken);
}

QCoro::Task<std::optional<QString>> SecureTokenStore::readRefreshToken()
{
    const std::shared_ptr<SecureStore> store = _store;
    QString key = refreshTokenKey;
    // Not caught here, unlike in save() and clear(): an empty result means nothing is stored, an
    // exception means the store could not answer.
    std::optional<QString> stored = co_await store->read(std::move(key));
    co_return stored;
}

QCoro::Task<void> SecureTokenStore::clear()
{
    // Dropped before the first wait, so accessToken() is empty at once, however long the removal
    // takes or whether it fails.
    _accessToken.reset();
    const std::shared_ptr<SecureStore> store = _store;
    QString key = refreshTokenKey;
    try {
        co_await store->remove(std::move(key));
    } catch (const std::exception& error) {
        qCWarning(secureTokenStoreLog).noquote()
            << QStringLiteral("[SecureTokenStore] delete failed: ") +
                   QString::fromUtf8(error.what());
    }
}

std::optional<QString> SecureTokenStore::accessToken() const
{
    return _accessToken;
}

// The expiry is ignored and the stored refresh token is left as it is.
void SecureTokenStore::updateAccessToken(QString token, std::optional<QDateTime>)
{
    _accessToken = std::move(token);
}

} // namespace ketravo
