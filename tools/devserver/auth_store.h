#pragma once
// Accounts, their signed-in devices and their tokens in the dev server's store.
// Access and refresh tokens are random; only their SHA-256 hashes are stored.
// Every token belongs to a device (one signed-in installation): revoking the
// device ends all its tokens, signing out ends its refresh tokens. Refreshing
// rotates both tokens of the device (the used refresh token stops working at
// once); switching workspace gives the device a new access token and keeps its
// refresh token. It also holds the stores of workspaces and of sign-in challenges.

#include "auth_challenges.h"
#include "auth_workspaces.h"
#include "database.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ketravo::devserver {

struct User
{
    std::int64_t id = 0;
    std::string uuid;
    std::string email;
    std::optional<std::string> name;
    // "totp", "email" or "sms" when the account has a second factor.
    std::optional<std::string> mfaMethod;
    std::optional<std::string> phone;
    // False for accounts made by single sign-on or Apple.
    bool hasPassword = true;
};

struct NewUser
{
    std::string email;
    // Empty for an account without a password.
    std::string password;
    std::optional<std::string> name;
    std::optional<std::string> mfaMethod;
    std::optional<std::string> phone;
    std::optional<std::string> appleSubject;
};

// What a signing-in client says about itself; every member is optional.
struct DeviceInfo
{
    std::optional<std::string> clientDeviceId;
    std::optional<std::string> name;
    std::optional<std::string> platform;
    std::optional<std::string> appVersion;
};

struct DeviceRecord
{
    std::int64_t id = 0;
    std::string uid;
    std::optional<std::string> name;
    std::optional<std::string> platform;
    std::optional<std::string> appVersion;
    std::string createdAt;
    std::string lastSeenAt;
};

struct IssuedTokens
{
    std::string accessToken;
    std::string refreshToken;
    std::chrono::seconds accessLifetime;
};

struct IssuedAccessToken
{
    std::string accessToken;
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
    std::optional<std::int64_t> deviceId;
};

class AuthStore
{
public:
    using Clock = std::function<std::int64_t()>; // Unix seconds

    AuthStore(Database& database, std::chrono::seconds accessLifetime, Clock clock);

    WorkspaceStore& workspaces() { return _workspaces; }
    ChallengeStore& challenges() { return _challenges; }
    std::int64_t now() const { return _clock(); }

    // Creates an account; nothing when the e-mail (or Apple subject) is taken.
    std::optional<User> createUser(const NewUser& user);
    // The same with the password already hashed (hashPassword), so that several
    // accounts made at start-up cost one slow hash; user.password is not read.
    std::optional<User> createUserWithHash(const NewUser& user, const std::string& passwordHash);
    void setSecondFactor(std::int64_t userId, const std::optional<std::string>& method);
    // Deletes the account with everything that belongs to it.
    void deleteUser(std::int64_t userId);

    // The account when the password matches, else nothing.
    std::optional<User> signIn(const std::string& email, const std::string& password);
    bool checkPassword(std::int64_t userId, const std::string& password);
    std::optional<User> userByEmail(const std::string& email);
    std::optional<User> userById(std::int64_t id);
    std::optional<User> userByAppleSubject(const std::string& subject);
    void linkAppleSubject(std::int64_t userId, const std::string& subject);

    // Registers (or updates) the device and hands it a new token pair.
    IssuedTokens startSession(const User& user, const DeviceInfo& device);
    // New tokens for a live refresh token (which is used up), else nothing.
    std::optional<IssuedTokens> rotate(const std::string& refreshToken);
    AccessCheck checkAccessToken(const std::string& accessToken);
    // Signs out the device the refresh token belongs to: its refresh tokens end at
    // once, its access tokens run out on their own. False when the token is unknown.
    bool endSession(const std::string& refreshToken);
    // A new access token for the device, acting in the workspace; the refresh token stays.
    // Nothing when the device is gone.
    std::optional<IssuedAccessToken> switchWorkspace(std::int64_t deviceId,
                                                     std::int64_t workspaceId);
    std::optional<std::int64_t> workspaceOfDevice(std::int64_t deviceId);

    std::vector<DeviceRecord> devices(std::int64_t userId);
    // Ends the device's session; false when the user has no device with this uid.
    bool revokeDevice(std::int64_t userId, const std::string& uid);

    // Makes every access token issued so far expired, as if its lifetime had passed.
    void expireAccessTokens();

private:
    std::optional<User> _userWhere(const char* condition, const std::string& value);
    std::int64_t _registerDevice(std::int64_t userId, const DeviceInfo& device);
    void _insertToken(const std::string& token, const char* kind, std::int64_t userId,
                      std::int64_t deviceId, std::int64_t expiresAt);
    IssuedTokens _issuePair(std::int64_t userId, std::int64_t deviceId);
    void _touchDevice(std::int64_t deviceId);

    Database& _database;
    std::chrono::seconds _accessLifetime;
    Clock _clock;
    WorkspaceStore _workspaces;
    ChallengeStore _challenges;
};

// A random version-4 UUID in its text form.
std::string newUuid();

} // namespace ketravo::devserver
