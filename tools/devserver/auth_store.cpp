#include "auth_store.h"

#include "password_hash.h"

namespace ketravo::devserver {

namespace {

constexpr std::chrono::seconds refreshLifetime = std::chrono::hours(24 * 30);
constexpr int tokenBytes = 32;

std::string newUuid()
{
    std::string hex = randomHex(16);
    hex[12] = '4';
    hex[16] = "89ab"[hex[16] % 4];
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

} // namespace

AuthStore::AuthStore(Database& database, std::chrono::seconds accessLifetime, Clock clock)
    : _database(database)
    , _accessLifetime(accessLifetime)
    , _clock(std::move(clock))
{}

void AuthStore::ensureUser(const std::string& email, const std::string& password,
                           const std::string& name)
{
    Statement existing = _database.prepare("SELECT 1 FROM users WHERE email = ?");
    if (existing.bind(1, email).step()) {
        return;
    }
    _database.prepare("INSERT INTO users (uuid, email, name, password_hash) VALUES (?, ?, ?, ?)")
        .bind(1, newUuid())
        .bind(2, email)
        .bind(3, name)
        .bind(4, hashPassword(password))
        .run();
}

std::optional<User> AuthStore::signIn(const std::string& email, const std::string& password)
{
    Statement query = _database.prepare("SELECT id, password_hash FROM users WHERE email = ?");
    if (!query.bind(1, email).step()) {
        // Spend the same effort as for a real account, so timing does not reveal which e-mails
        // exist.
        verifyPassword(password, hashPassword("absent"));
        return std::nullopt;
    }
    if (!verifyPassword(password, query.text(1))) {
        return std::nullopt;
    }
    return _userById(query.integer(0));
}

IssuedTokens AuthStore::issueTokens(const User& user)
{
    IssuedTokens tokens{randomHex(tokenBytes), randomHex(tokenBytes), _accessLifetime};
    const std::int64_t now = _clock();
    const auto insert = [&](const std::string& token, const char* kind, std::int64_t expiresAt) {
        _database
            .prepare("INSERT INTO auth_tokens (token_hash, kind, user_id, expires_at) "
                     "VALUES (?, ?, ?, ?)")
            .bind(1, sha256Hex(token))
            .bind(2, kind)
            .bind(3, user.id)
            .bind(4, expiresAt)
            .run();
    };
    insert(tokens.accessToken, "access", now + _accessLifetime.count());
    insert(tokens.refreshToken, "refresh", now + refreshLifetime.count());
    return tokens;
}

std::optional<IssuedTokens> AuthStore::rotate(const std::string& refreshToken)
{
    // One statement both checks and uses up the token, so two concurrent refreshes
    // with the same token cannot both succeed.
    Statement used = _database.prepare(
        "DELETE FROM auth_tokens WHERE token_hash = ? AND kind = 'refresh' AND expires_at > ? "
        "RETURNING user_id");
    if (!used.bind(1, sha256Hex(refreshToken)).bind(2, _clock()).step()) {
        return std::nullopt;
    }
    const std::optional<User> user = _userById(used.integer(0));
    if (!user) {
        return std::nullopt;
    }
    return issueTokens(*user);
}

std::optional<User> AuthStore::userByEmail(const std::string& email)
{
    Statement query = _database.prepare("SELECT id FROM users WHERE email = ?");
    if (!query.bind(1, email).step()) {
        return std::nullopt;
    }
    return _userById(query.integer(0));
}

AccessCheck AuthStore::checkAccessToken(const std::string& accessToken)
{
    Statement query = _database.prepare(
        "SELECT user_id, expires_at FROM auth_tokens WHERE token_hash = ? AND kind = 'access'");
    if (!query.bind(1, sha256Hex(accessToken)).step()) {
        return {TokenCheck::unknown, std::nullopt};
    }
    if (query.integer(1) <= _clock()) {
        return {TokenCheck::expired, std::nullopt};
    }
    std::optional<User> user = _userById(query.integer(0));
    return {user ? TokenCheck::valid : TokenCheck::unknown, std::move(user)};
}

void AuthStore::expireAccessTokens()
{
    _database.prepare("UPDATE auth_tokens SET expires_at = ? WHERE kind = 'access'")
        .bind(1, _clock())
        .run();
}

std::optional<User> AuthStore::_userById(std::int64_t id)
{
    Statement query = _database.prepare("SELECT id, uuid, email, name FROM users WHERE id = ?");
    if (!query.bind(1, id).step()) {
        return std::nullopt;
    }
    return User{query.integer(0), query.text(1), query.text(2), query.optionalText(3)};
}

} // namespace ketravo::devserver
