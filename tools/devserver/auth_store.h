#pragma once
// Accounts and their tokens in the dev server's store. Access and refresh
// tokens are random; only their SHA-256 hashes are stored. Refreshing rotates
// both: the used refresh token stops working at once.

#include "database.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ketravo::devserver {

struct User
{
    std::int64_t id = 0;
    std::string uuid;
    std::string email;
    std::optional<std::string> name;
};

struct IssuedTokens
{
    std::string accessToken;
    std::string refreshToken;
    std::chrono::seconds accessLifetime;
};

enum class TokenCheck
{
    valid,
    expired,
    unknown,
};

struct AccessCheck
{
    TokenCheck result = TokenCheck::unknown;
    std::optional<User> user;
};

class AuthStore
{
public:
    using Clock = std::function<std::int64_t()>; // Unix seconds

    AuthStore(Database& database, std::chrono::seconds accessLifetime, Clock clock);

    // Creates the account unless one with this e-mail exists.
    void ensureUser(const std::string& email, const std::string& password, const std::string& name);

    // The account when the password matches, else nothing.
    std::optional<User> signIn(const std::string& email, const std::string& password);
    IssuedTokens issueTokens(const User& user);
    std::optional<User> userByEmail(const std::string& email);
    // New tokens for a live refresh token (which is used up), else nothing.
    std::optional<IssuedTokens> rotate(const std::string& refreshToken);
    AccessCheck checkAccessToken(const std::string& accessToken);
    // Makes every access token issued so far expired, as if its lifetime had passed.
    void expireAccessTokens();

private:
    std::optional<User> _userById(std::int64_t id);

    Database& _database;
    std::chrono::seconds _accessLifetime;
    Clock _clock;
};

} // namespace ketravo::devserver
