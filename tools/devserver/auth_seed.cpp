/*
 * Creates the demo account and the second-factor account when they are missing, and joins both to
 * their workspaces. It can run at each start: seededUser returns an existing account untouched,
 * and one SeedPassword is handed through so that both accounts share a single hash.
 */
#include "auth_seed.h"

#include "log.h"
#include "password_hash.h"

namespace ketravo::devserver {

namespace {

constexpr const char* demoWorkspace = "2f5e8c1a-4b7d-4e21-9a3c-6d0b1e7f9a01";
constexpr const char* sideProjectWorkspace = "2f5e8c1a-4b7d-4e21-9a3c-6d0b1e7f9a02";

// Hashing is slow on purpose; a fresh data directory pays for it once.
class SeedPassword
{
public:
    explicit SeedPassword(std::string password)
        : _password(std::move(password))
    {}

    // An empty _hash means not computed yet. seededUser asks only for a missing account, so a
    // start with both accounts present does no hashing, and one that creates both hashes once.
    const std::string& hash()
    {
        if (_hash.empty()) {
            _hash = hashPassword(_password);
        }
        return _hash;
    }

private:
    std::string _password;
    std::string _hash;
};

// The lookup comes first so that a changed password or name is not reset at the next start.
User seededUser(AuthStore& store, const NewUser& user, SeedPassword& password)
{
    if (std::optional<User> existing = store.userByEmail(user.email)) {
        return *existing;
    }
    store.createUserWithHash(user, password.hash());
    return *store.userByEmail(user.email);
}

// A workspace that is not in the store is passed over silently, so seeding still completes without
// it.
void join(AuthStore& store, const User& user, const char* accountUuid, const char* role)
{
    if (const auto workspace = store.workspaces().byAccountUuid(accountUuid)) {
        store.workspaces().addMember(workspace->id, user.id, role);
    }
}

} // namespace

void seedAccounts(AuthStore& store, const std::string& demoEmail, const std::string& password)
{
    SeedPassword seedPassword(password);
    const User demo = seededUser(
        store, NewUser{demoEmail, password, "Demo User", std::nullopt, std::nullopt, std::nullopt},
        seedPassword);
    join(store, demo, demoWorkspace, "admin");
    join(store, demo, sideProjectWorkspace, "user");

    const User totp = seededUser(store,
                                 NewUser{totpEmail, password, "Second Factor User",
                                         std::string("totp"), std::nullopt, std::nullopt},
                                 seedPassword);
    join(store, totp, demoWorkspace, "manager");
    logLine(std::string("second-factor account: ") + totpEmail + " / " + password +
            " (authenticator code: printed here at each sign-in)");
}

} // namespace ketravo::devserver
