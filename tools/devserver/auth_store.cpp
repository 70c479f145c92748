/*
 * Stores accounts, devices and token hashes in the users, devices and auth_tokens tables and
 * answers each question about them with a prepared statement. Starting a session finds or creates
 * the device row first, then stores an access and a refresh hash that both point to it. Later
 * calls hash the token they are given and look that hash up, so a row leads from token to device
 * and user. Token expiry is compared with the injected clock in Unix seconds, while last_seen_at
 * comes from SQLite's own clock.
 */
#include "auth_store.h"

#include "password_hash.h"

namespace ketravo::devserver {

namespace {

// Counted afresh for each new refresh token, so a device that refreshes at least once in 30 days
// stays signed in.
constexpr std::chrono::seconds refreshLifetime = std::chrono::hours(24 * 30);
constexpr int tokenBytes = 32;
// The order matters: userFrom reads these columns by position, so a change here needs the same
// change there.
constexpr const char* userColumns = "id, uuid, email, name, mfa_method, phone, password_hash";

// Keeps a missing value (NULL) distinct from an empty string. Parameter indexes start at 1, while
// the column indexes read from a row start at 0.
void bindOptional(Statement& statement, int index, const std::optional<std::string>& value)
{
    if (value) {
        statement.bind(index, *value);
    } else {
        statement.bindNull(index);
    }
}

// Needs a row that step() has reached. The password hash is reduced to whether there is one, so it
// does not travel in a User.
User userFrom(const Statement& row)
{
    return User{row.integer(0),      row.text(1),         row.text(2),         row.optionalText(3),
                row.optionalText(4), row.optionalText(5), !row.text(6).empty()};
}

} // namespace

// Takes 32 random hex digits, overwrites the version digit at position 12 and the variant digit at
// position 16, and cuts them into groups of 8, 4, 4, 4 and 12.
std::string newUuid()
{
    std::string hex = randomHex(16);
    hex[12] = '4';
    // The variant digit must be 8, 9, a or b. The character's code picks one: '7' is 55, 55 % 4 is
    // 3, which gives 'b'.
    hex[16] = "89ab"[hex[16] % 4];
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

// The parameter is moved from, so _challenges takes the member _clock. This relies on _clock being
// declared before _challenges, since members are initialised in declaration order.
AuthStore::AuthStore(Database& database, std::chrono::seconds accessLifetime, Clock clock)
    : _database(database)
    , _accessLifetime(accessLifetime)
    , _clock(std::move(clock))
    , _workspaces(database)
    , _challenges(database, _clock)
{}

std::optional<User> AuthStore::createUser(const NewUser& user)
{
    // createUserWithHash checks this again; asking here first spares a taken e-mail the slow hash.
    if (userByEmail(user.email)) {
        return std::nullopt;
    }
    return createUserWithHash(user,
                              user.password.empty() ? std::string() : hashPassword(user.password));
}

std::optional<User> AuthStore::createUserWithHash(const NewUser& user,
                                                  const std::string& passwordHash)
{
    if (userByEmail(user.email) || (user.appleSubject && userByAppleSubject(*user.appleSubject))) {
        return std::nullopt;
    }
    Statement insert =
        _database.prepare("INSERT INTO users (uuid, email, name, password_hash, mfa_method, phone, "
                          "apple_subject) VALUES (?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, newUuid()).bind(2, user.email);
    bindOptional(insert, 3, user.name);
    insert.bind(4, passwordHash);
    bindOptional(insert, 5, user.mfaMethod);
    bindOptional(insert, 6, user.phone);
    bindOptional(insert, 7, user.appleSubject);
    insert.run();
    // Reads the row back so that the caller gets the id the database assigned.
    return userByEmail(user.email);
}

// An empty method stores NULL, which turns the second factor off.
void AuthStore::setSecondFactor(std::int64_t userId, const std::optional<std::string>& method)
{
    Statement update = _database.prepare("UPDATE users SET mfa_method = ? WHERE id = ?");
    bindOptional(update, 1, method);
    update.bind(2, userId).run();
}

void AuthStore::deleteUser(std::int64_t userId)
{
    _database.prepare("DELETE FROM users WHERE id = ?").bind(1, userId).run();
}

// Checks the password only and issues no tokens. The returned user's mfaMethod tells the caller
// whether a challenge must come before startSession.
std::optional<User> AuthStore::signIn(const std::string& email, const std::string& password)
{
    Statement query = _database.prepare("SELECT id, password_hash FROM users WHERE email = ?");
    if (!query.bind(1, email).step()) {
        // Spend the same effort as for a real account, so timing does not reveal which e-mails
        // exist.
        verifyPassword(password, hashPassword("absent"));
        return std::nullopt;
    }
    // An account without a password has an empty hash, which never verifies.
    if (!verifyPassword(password, query.text(1))) {
        return std::nullopt;
    }
    return userById(query.integer(0));
}

bool AuthStore::checkPassword(std::int64_t userId, const std::string& password)
{
    Statement query = _database.prepare("SELECT password_hash FROM users WHERE id = ?");
    // The hash is read only after step() has found a row, so an unknown user gives false.
    return query.bind(1, userId).step() && verifyPassword(password, query.text(0));
}

std::optional<User> AuthStore::userByEmail(const std::string& email)
{
    return _userWhere("email = ?", email);
}

std::optional<User> AuthStore::userByAppleSubject(const std::string& subject)
{
    return _userWhere("apple_subject = ?", subject);
}

// Replaces a subject linked earlier.
void AuthStore::linkAppleSubject(std::int64_t userId, const std::string& subject)
{
    _database.prepare("UPDATE users SET apple_subject = ? WHERE id = ?")
        .bind(1, subject)
        .bind(2, userId)
        .run();
}

IssuedTokens AuthStore::startSession(const User& user, const DeviceInfo& device)
{
    return _issuePair(user.id, _registerDevice(user.id, device));
}

// Deletes only the used refresh token; access tokens issued earlier run to their own expiry. The
// new pair goes to the same device row, so the workspace set by switchWorkspace carries over.
std::optional<IssuedTokens> AuthStore::rotate(const std::string& refreshToken)
{
    // One statement both checks and uses up the token, so two concurrent refreshes
    // with the same token cannot both succeed.
    Statement used = _database.prepare(
        "DELETE FROM auth_tokens WHERE token_hash = ? AND kind = 'refresh' AND expires_at > ? "
        "RETURNING user_id, device_id");
    if (!used.bind(1, sha256Hex(refreshToken)).bind(2, _clock()).step()) {
        return std::nullopt;
    }
    const std::int64_t userId = used.integer(0);
    const std::int64_t deviceId = used.integer(1);
    // The token is already used up at this point, even when no pair follows.
    if (!userById(userId)) {
        return std::nullopt;
    }
    _touchDevice(deviceId);
    return _issuePair(userId, deviceId);
}

// Looks for access tokens only, so a refresh token presented here counts as unknown. Expired and
// unknown are kept apart in the result.
AccessCheck AuthStore::checkAccessToken(const std::string& accessToken)
{
    Statement query = _database.prepare("SELECT user_id, expires_at, device_id FROM auth_tokens "
                                        "WHERE token_hash = ? AND kind = 'access'");
    if (!query.bind(1, sha256Hex(accessToken)).step()) {
        return {TokenCheck::unknown, std::nullopt, std::nullopt};
    }
    // A token ends in the very second it names: issued at 1000 for 900 seconds, it is valid at
    // 1899 and expired at 1900. The query in rotate draws the same line.
    if (query.integer(1) <= _clock()) {
        return {TokenCheck::expired, std::nullopt, std::nullopt};
    }
    std::optional<User> user = userById(query.integer(0));
    // Braces evaluate their members from left to right, so user is tested before it is moved from.
    // The device id is filled in even when the account is gone, so callers must look at the result
    // first.
    return {user ? TokenCheck::valid : TokenCheck::unknown, std::move(user), query.integer(2)};
}

// The expiry is not looked at, so an expired refresh token that is still stored can sign its
// device out too.
bool AuthStore::endSession(const std::string& refreshToken)
{
    Statement token = _database.prepare(
        "SELECT device_id FROM auth_tokens WHERE token_hash = ? AND kind = 'refresh'");
    if (!token.bind(1, sha256Hex(refreshToken)).step()) {
        return false;
    }
    // The access tokens stay valid until they expire: a client that signs out
    // still pushes its pending changes with them.
    const std::int64_t deviceId = token.integer(0);
    _database.prepare("DELETE FROM auth_tokens WHERE device_id = ? AND kind = 'refresh'")
        .bind(1, deviceId)
        .run();
    // The row is kept because the remaining access tokens still refer to it. The flag hides it
    // from devices() until _registerDevice clears it at the next sign-in.
    _database.prepare("UPDATE devices SET signed_out = 1 WHERE id = ?").bind(1, deviceId).run();
    return true;
}

// The workspace is recorded on the device, not on the token, so workspaceOfDevice gives one answer
// for all of the device's tokens, older ones included.
std::optional<IssuedAccessToken> AuthStore::switchWorkspace(std::int64_t deviceId,
                                                            std::int64_t workspaceId)
{
    Statement owner =
        _database.prepare("UPDATE devices SET workspace_id = ? WHERE id = ? RETURNING user_id");
    // RETURNING supplies the owner for the new token in the same step; no row means there is no
    // such device.
    if (!owner.bind(1, workspaceId).bind(2, deviceId).step()) {
        return std::nullopt;
    }
    IssuedAccessToken issued{randomHex(tokenBytes), _accessLifetime};
    _insertToken(issued.accessToken, "access", owner.integer(0), deviceId,
                 _clock() + _accessLifetime.count());
    return issued;
}

// The query leaves out NULL, so an unknown device and a device without a chosen workspace both
// give nothing.
std::optional<std::int64_t> AuthStore::workspaceOfDevice(std::int64_t deviceId)
{
    Statement query =
        _database.prepare("SELECT workspace_id FROM devices WHERE id = ? AND workspace_id "
                          "IS NOT NULL");
    if (!query.bind(1, deviceId).step()) {
        return std::nullopt;
    }
    return query.integer(0);
}

std::vector<DeviceRecord> AuthStore::devices(std::int64_t userId)
{
    // The timestamps have whole seconds, so the id settles ties, newest device first.
    Statement query = _database.prepare(
        "SELECT id, uid, device_name, platform, app_version, created_at, last_seen_at "
        "FROM devices WHERE user_id = ? AND signed_out = 0 ORDER BY last_seen_at DESC, id DESC");
    query.bind(1, userId);
    std::vector<DeviceRecord> devices;
    while (query.step()) {
        devices.push_back({query.integer(0), query.text(1), query.optionalText(2),
                           query.optionalText(3), query.optionalText(4), query.text(5),
                           query.text(6)});
    }
    return devices;
}

// The user id in the condition keeps one user from removing another's device. Unlike endSession
// this deletes the row, so the same installation gets a new uid when it signs in again.
bool AuthStore::revokeDevice(std::int64_t userId, const std::string& uid)
{
    Statement removed =
        _database.prepare("DELETE FROM devices WHERE user_id = ? AND uid = ? RETURNING id");
    return removed.bind(1, userId).bind(2, uid).step();
}

// Setting the expiry to the current second is enough, because checkAccessToken treats an equal
// time as expired. Refresh tokens are left alone, so clients can still refresh.
void AuthStore::expireAccessTokens()
{
    _database.prepare("UPDATE auth_tokens SET expires_at = ? WHERE kind = 'access'")
        .bind(1, _clock())
        .run();
}

std::optional<User> AuthStore::userById(std::int64_t id)
{
    Statement query =
        _database.prepare(std::string("SELECT ") + userColumns + " FROM users WHERE id = ?");
    if (!query.bind(1, id).step()) {
        return std::nullopt;
    }
    return userFrom(query);
}

// The condition becomes part of the SQL text, so it must be a fixed string from this class with
// one placeholder; outside input belongs in value, which is bound.
std::optional<User> AuthStore::_userWhere(const char* condition, const std::string& value)
{
    Statement query =
        _database.prepare(std::string("SELECT ") + userColumns + " FROM users WHERE " + condition);
    if (!query.bind(1, value).step()) {
        return std::nullopt;
    }
    return userFrom(query);
}

// A client device id is matched within one user, so an installation used by two accounts has two
// rows. Without such an id every sign-in adds a new device.
std::int64_t AuthStore::_registerDevice(std::int64_t userId, const DeviceInfo& device)
{
    if (device.clientDeviceId) {
        Statement known =
            _database.prepare("SELECT id FROM devices WHERE user_id = ? AND client_device_id = ?");
        if (known.bind(1, userId).bind(2, *device.clientDeviceId).step()) {
            const std::int64_t id = known.integer(0);
            // Details the client leaves out are overwritten with NULL. The uid and the workspace
            // are not touched, so a returning device keeps both.
            Statement update = _database.prepare(
                "UPDATE devices SET device_name = ?, platform = ?, app_version = ?, "
                "signed_out = 0, last_seen_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') "
                "WHERE id = ?");
            bindOptional(update, 1, device.name);
            bindOptional(update, 2, device.platform);
            bindOptional(update, 3, device.appVersion);
            update.bind(4, id).run();
            return id;
        }
    }
    Statement insert = _database.prepare(
        "INSERT INTO devices (uid, user_id, client_device_id, device_name, platform, app_version) "
        "VALUES (?, ?, ?, ?, ?, ?) RETURNING id");
    insert.bind(1, newUuid()).bind(2, userId);
    bindOptional(insert, 3, device.clientDeviceId);
    bindOptional(insert, 4, device.name);
    bindOptional(insert, 5, device.platform);
    bindOptional(insert, 6, device.appVersion);
    // RETURNING hands the new id back as a row, so the insert is stepped and then read.
    insert.step();
    return insert.integer(0);
}

// The kind must be "access" or "refresh", the two values the queries filter on; expiresAt is a
// point in time, not a duration.
void AuthStore::_insertToken(const std::string& token, const char* kind, std::int64_t userId,
                             std::int64_t deviceId, std::int64_t expiresAt)
{
    _database
        .prepare("INSERT INTO auth_tokens (token_hash, kind, user_id, device_id, expires_at) "
                 "VALUES (?, ?, ?, ?, ?)")
        .bind(1, sha256Hex(token))
        .bind(2, kind)
        .bind(3, userId)
        .bind(4, deviceId)
        .bind(5, expiresAt)
        .run();
}

// The returned value is the only place the plain tokens exist, since the table receives just their
// hashes.
IssuedTokens AuthStore::_issuePair(std::int64_t userId, std::int64_t deviceId)
{
    IssuedTokens tokens{randomHex(tokenBytes), randomHex(tokenBytes), _accessLifetime};
    // One reading serves both expiries: at 1000 with a 900-second access lifetime they are 1900
    // and 2593000.
    const std::int64_t now = _clock();
    _insertToken(tokens.accessToken, "access", userId, deviceId, now + _accessLifetime.count());
    _insertToken(tokens.refreshToken, "refresh", userId, deviceId, now + refreshLifetime.count());
    return tokens;
}

// Moves the device to the front of the order used by devices(); rotate calls it for each
// successful refresh.
void AuthStore::_touchDevice(std::int64_t deviceId)
{
    _database
        .prepare("UPDATE devices SET last_seen_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') "
                 "WHERE id = ?")
        .bind(1, deviceId)
        .run();
}

} // namespace ketravo::devserver
