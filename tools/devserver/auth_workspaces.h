#pragma once
// The workspaces (tenant accounts) of the dev server: their enabled apps, who
// belongs to them with which role, and which e-mail domain signs in through
// which single sign-on provider. The workspaces themselves are seeded by a
// migration; memberships are made at start-up and by sign-ins.

#include "database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ketravo::devserver {

struct WorkspaceApp
{
    std::string slug;
    std::string name;
};

struct WorkspaceRecord
{
    std::int64_t id = 0;
    std::string accountUuid;
    std::string slug;
    std::string name;
};

struct Membership
{
    WorkspaceRecord workspace;
    std::string role;
    bool isGuest = false;
    std::vector<WorkspaceApp> apps;
};

struct SsoDomain
{
    WorkspaceRecord workspace;
    std::string provider;
    bool requireSso = false;
};

class WorkspaceStore
{
public:
    explicit WorkspaceStore(Database& database);

    std::optional<WorkspaceRecord> byAccountUuid(const std::string& accountUuid);
    std::optional<WorkspaceRecord> byId(std::int64_t id);
    // The user's memberships, in the order the workspaces were made.
    std::vector<Membership> memberships(std::int64_t userId);
    bool isMember(std::int64_t userId, std::int64_t workspaceId);
    // Adds the membership unless it exists (an existing one keeps its role).
    void addMember(std::int64_t workspaceId, std::int64_t userId, const std::string& role,
                   bool isGuest = false);
    // The single sign-on set up for the part of the address after "@", if any.
    std::optional<SsoDomain> ssoForEmail(const std::string& email);

private:
    std::vector<WorkspaceApp> _apps(std::int64_t workspaceId);

    Database& _database;
};

} // namespace ketravo::devserver
