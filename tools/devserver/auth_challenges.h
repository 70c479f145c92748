#pragma once
// The short-lived secrets of sign-in in the dev server's store:
//   second-factor challenges: a token the client holds (stored hashed) and a
//     six-digit code sent "out of band", which here means the server's log and
//     a test control; the code lives 5 minutes, the challenge 10, and five
//     wrong codes end it; a new challenge replaces the user's older ones
//   OAuth requests: what a started authorisation waits for on the sign-in page
//     (provider, redirect address, workspace), found by its state, 10 minutes
//   OAuth codes: the one-time codes the sign-in page hands to the client
//     through the redirect (stored hashed), redeemable once within 2 minutes

#include "database.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ketravo::devserver {

struct OpenedChallenge
{
    std::string token;
    std::string code;
};

struct PendingChallenge
{
    std::int64_t id = 0;
    std::int64_t userId = 0;
    std::string method;
    std::string code;
    std::int64_t codeExpiresAt = 0;
};

struct OAuthRequest
{
    std::string provider;
    std::string redirectUri;
    std::optional<std::string> accountUuid;
};

class ChallengeStore
{
public:
    using Clock = std::function<std::int64_t()>; // Unix seconds

    static constexpr int maxFailedAttempts = 5;

    ChallengeStore(Database& database, Clock clock);

    OpenedChallenge openChallenge(std::int64_t userId, const std::string& method);
    // The challenge while it lives, else nothing.
    std::optional<PendingChallenge> findChallenge(const std::string& token);
    // Counts a wrong code; the challenge ends at the limit. True when it ended.
    bool recordFailure(std::int64_t challengeId);
    void closeChallenge(std::int64_t challengeId);
    // The user's newest live challenge.
    std::optional<PendingChallenge> latestChallenge(std::int64_t userId);
    // Makes every code issued so far expired; the challenges stay open for a resend.
    void expireCodes();

    std::string createOAuthRequest(const OAuthRequest& request);
    std::optional<OAuthRequest> findOAuthRequest(const std::string& state);
    void closeOAuthRequest(const std::string& state);
    std::string issueOAuthCode(std::int64_t userId);
    // The account of a live code, which is used up; else nothing.
    std::optional<std::int64_t> redeemOAuthCode(const std::string& code);

private:
    Database& _database;
    Clock _clock;
};

} // namespace ketravo::devserver
