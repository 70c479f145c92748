/*
 * Keeps the short-lived state of a sign-in in database rows: second-factor challenges, pending
 * OAuth requests and one-time OAuth codes. Challenge tokens and OAuth codes are handed out once in
 * plain form and stored only as hashes, so lookups hash what the caller presents. A challenge is
 * found by token, then failed or closed by its row id. Expiry is judged against the injected
 * clock, and a row whose expiry equals the current time no longer matches.
 */
#include "auth_challenges.h"

#include "password_hash.h"

namespace ketravo::devserver {

namespace {

// Lifetimes are added directly to the clock's value, so the clock has to count seconds.
constexpr std::int64_t codeLifetime = 5 * 60;
constexpr std::int64_t challengeLifetime = 10 * 60;
constexpr std::int64_t oauthRequestLifetime = 10 * 60;
constexpr std::int64_t oauthCodeLifetime = 2 * 60;
constexpr int secretBytes = 32;

std::string sixDigitCode()
{
    // 40 random bits reduced to six digits; the bias is far below anything that matters.
    const std::uint64_t value = std::stoull(randomHex(5), nullptr, 16);
    // Restores leading zeros lost in the number: 4271 becomes "004271".
    std::string code = std::to_string(value % 1000000);
    return std::string(6 - code.size(), '0') + code;
}

PendingChallenge challengeFrom(const Statement& row)
{
    return {row.integer(0), row.integer(1), row.text(2), row.text(3), row.integer(4)};
}

// `challengeFrom` reads these columns by position, so a change in their order or number has to be
// made in both places.
constexpr const char* challengeColumns = "id, user_id, method, code, code_expires_at";

} // namespace

ChallengeStore::ChallengeStore(Database& database, Clock clock)
    : _database(database)
    , _clock(std::move(clock))
{}

OpenedChallenge ChallengeStore::openChallenge(std::int64_t userId, const std::string& method)
{
    // Opening a challenge drops the user's earlier ones, so their tokens stop working at once.
    _database.prepare("DELETE FROM mfa_challenges WHERE user_id = ?").bind(1, userId).run();
    OpenedChallenge opened{randomHex(secretBytes), sixDigitCode()};
    // Read once so that both limits share a starting point: at 1000 the code lasts until 1300 and
    // the challenge until 1600.
    const std::int64_t now = _clock();
    _database
        .prepare("INSERT INTO mfa_challenges (token_hash, user_id, method, code, code_expires_at, "
                 "expires_at) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, sha256Hex(opened.token))
        .bind(2, userId)
        .bind(3, method)
        .bind(4, opened.code)
        .bind(5, now + codeLifetime)
        .bind(6, now + challengeLifetime)
        .run();
    return opened;
}

std::optional<PendingChallenge> ChallengeStore::findChallenge(const std::string& token)
{
    // Only the challenge's own expiry is tested. One whose code has run out is still returned,
    // with `code_expires_at` for the caller to check.
    Statement query = _database.prepare(std::string("SELECT ") + challengeColumns +
                                        " FROM mfa_challenges WHERE token_hash = ? AND "
                                        "expires_at > ?");
    if (!query.bind(1, sha256Hex(token)).bind(2, _clock()).step()) {
        return std::nullopt;
    }
    return challengeFrom(query);
}

// True means the challenge is over: either it no longer exists or this failure reached
// `maxFailedAttempts` and deleted it.
bool ChallengeStore::recordFailure(std::int64_t challengeId)
{
    // Increment and read are one statement, so the count returned is the one this failure
    // produced.
    Statement counted = _database.prepare(
        "UPDATE mfa_challenges SET failed_attempts = failed_attempts + 1 WHERE id = ? "
        "RETURNING failed_attempts");
    if (!counted.bind(1, challengeId).step()) {
        return true;
    }
    if (counted.integer(0) < maxFailedAttempts) {
        return false;
    }
    closeChallenge(challengeId);
    return true;
}

void ChallengeStore::closeChallenge(std::int64_t challengeId)
{
    _database.prepare("DELETE FROM mfa_challenges WHERE id = ?").bind(1, challengeId).run();
}

// Looks up by user, not by token, so the current code can be read without the token that
// `openChallenge` returned.
std::optional<PendingChallenge> ChallengeStore::latestChallenge(std::int64_t userId)
{
    Statement query = _database.prepare(std::string("SELECT ") + challengeColumns +
                                        " FROM mfa_challenges WHERE user_id = ? AND "
                                        "expires_at > ? ORDER BY id DESC LIMIT 1");
    if (!query.bind(1, userId).bind(2, _clock()).step()) {
        return std::nullopt;
    }
    return challengeFrom(query);
}

void ChallengeStore::expireCodes()
{
    // Applies to the challenges of all users. `expires_at` stays as it was, so `findChallenge`
    // still finds them.
    _database.prepare("UPDATE mfa_challenges SET code_expires_at = ?").bind(1, _clock()).run();
}

std::string ChallengeStore::createOAuthRequest(const OAuthRequest& request)
{
    std::string state = randomHex(16);
    Statement insert = _database.prepare("INSERT INTO oauth_requests (state, provider, "
                                         "redirect_uri, account_uuid, expires_at) "
                                         "VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, state).bind(2, request.provider).bind(3, request.redirectUri);
    // NULL keeps "no account" distinct from an empty string in the column.
    if (request.accountUuid) {
        insert.bind(4, *request.accountUuid);
    } else {
        insert.bindNull(4);
    }
    insert.bind(5, _clock() + oauthRequestLifetime).run();
    return state;
}

// Reading does not use up the request: the same state is found again until `closeOAuthRequest`
// removes it or it expires.
std::optional<OAuthRequest> ChallengeStore::findOAuthRequest(const std::string& state)
{
    Statement query = _database.prepare("SELECT provider, redirect_uri, account_uuid FROM "
                                        "oauth_requests WHERE state = ? AND expires_at > ?");
    if (!query.bind(1, state).bind(2, _clock()).step()) {
        return std::nullopt;
    }
    return OAuthRequest{query.text(0), query.text(1), query.optionalText(2)};
}

void ChallengeStore::closeOAuthRequest(const std::string& state)
{
    _database.prepare("DELETE FROM oauth_requests WHERE state = ?").bind(1, state).run();
}

// The plain code exists only in the return value; it cannot be recovered from the stored hash.
std::string ChallengeStore::issueOAuthCode(std::int64_t userId)
{
    std::string code = randomHex(secretBytes);
    _database.prepare("INSERT INTO oauth_codes (code_hash, user_id, expires_at) VALUES (?, ?, ?)")
        .bind(1, sha256Hex(code))
        .bind(2, userId)
        .bind(3, _clock() + oauthCodeLifetime)
        .run();
    return code;
}

std::optional<std::int64_t> ChallengeStore::redeemOAuthCode(const std::string& code)
{
    // Checking and deleting in one statement makes the code single-use: a second redemption finds
    // no row and gets nullopt, the same answer as for an unknown or expired code.
    Statement used = _database.prepare("DELETE FROM oauth_codes WHERE code_hash = ? AND "
                                       "expires_at > ? RETURNING user_id");
    if (!used.bind(1, sha256Hex(code)).bind(2, _clock()).step()) {
        return std::nullopt;
    }
    return used.integer(0);
}

} // namespace ketravo::devserver
