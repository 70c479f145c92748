/*
 * Answers questions about tenant workspaces, their members and their sign-on domains by running a
 * fresh statement on the shared database in each call. The queries that return a workspace start
 * with the same four columns, so one reader builds the record and any extra columns follow from
 * index 4. The store caches nothing and keeps just a reference to the database, which must outlive
 * it. A lookup without a match yields an empty optional or vector, not an error.
 */
#include "auth_workspaces.h"

namespace ketravo::devserver {

namespace {

// workspaceFrom reads these by position, so a change of order or number here must be made there
// and in the indexes 4 and 5 used below. The query must alias the table as w.
constexpr const char* workspaceColumns = "w.id, w.account_uuid, w.slug, w.name";

// The row must stand on a result, so step() has to have returned true first.
WorkspaceRecord workspaceFrom(const Statement& row)
{
    return {row.integer(0), row.text(1), row.text(2), row.text(3)};
}

} // namespace

WorkspaceStore::WorkspaceStore(Database& database)
    : _database(database)
{}

std::optional<WorkspaceRecord> WorkspaceStore::byAccountUuid(const std::string& accountUuid)
{
    Statement query = _database.prepare(std::string("SELECT ") + workspaceColumns +
                                        " FROM workspaces w WHERE w.account_uuid = ?");
    if (!query.bind(1, accountUuid).step()) {
        return std::nullopt;
    }
    return workspaceFrom(query);
}

std::optional<WorkspaceRecord> WorkspaceStore::byId(std::int64_t id)
{
    Statement query = _database.prepare(std::string("SELECT ") + workspaceColumns +
                                        " FROM workspaces w WHERE w.id = ?");
    if (!query.bind(1, id).step()) {
        return std::nullopt;
    }
    return workspaceFrom(query);
}

std::vector<Membership> WorkspaceStore::memberships(std::int64_t userId)
{
    Statement query = _database.prepare(
        std::string("SELECT ") + workspaceColumns +
        ", m.role, m.is_guest FROM workspace_members m JOIN workspaces w ON w.id = m.workspace_id "
        "WHERE m.user_id = ? ORDER BY w.id");
    query.bind(1, userId);
    std::vector<Membership> memberships;
    while (query.step()) {
        memberships.push_back({workspaceFrom(query), query.text(4), query.integer(5) != 0, {}});
    }
    // Runs after the membership rows have been read to the end. Each membership costs one more
    // query: three workspaces make four queries in all.
    for (Membership& membership : memberships) {
        membership.apps = _apps(membership.workspace.id);
    }
    return memberships;
}

bool WorkspaceStore::isMember(std::int64_t userId, std::int64_t workspaceId)
{
    Statement query =
        _database.prepare("SELECT 1 FROM workspace_members WHERE user_id = ? AND workspace_id = ?");
    return query.bind(1, userId).bind(2, workspaceId).step();
}

void WorkspaceStore::addMember(std::int64_t workspaceId, std::int64_t userId,
                               const std::string& role, bool isGuest)
{
    // OR IGNORE drops a row that would break a uniqueness rule without raising an error, so the
    // caller is not told whether anything was added.
    _database
        .prepare("INSERT OR IGNORE INTO workspace_members (workspace_id, user_id, role, is_guest) "
                 "VALUES (?, ?, ?, ?)")
        .bind(1, workspaceId)
        .bind(2, userId)
        .bind(3, role)
        .bind(4, std::int64_t(isGuest ? 1 : 0))
        .run();
}

std::optional<SsoDomain> WorkspaceStore::ssoForEmail(const std::string& email)
{
    const std::size_t at = email.rfind('@');
    if (at == std::string::npos || at + 1 >= email.size()) {
        return std::nullopt;
    }
    Statement query = _database.prepare(std::string("SELECT ") + workspaceColumns +
                                        ", w.sso_provider, w.require_sso FROM workspaces w "
                                        "WHERE w.sso_domain = ? AND w.sso_provider IS NOT NULL");
    if (!query.bind(1, email.substr(at + 1)).step()) {
        return std::nullopt;
    }
    return SsoDomain{workspaceFrom(query), query.text(4), query.integer(5) != 0};
}

std::vector<WorkspaceApp> WorkspaceStore::_apps(std::int64_t workspaceId)
{
    Statement query = _database.prepare(
        "SELECT slug, name FROM workspace_apps WHERE workspace_id = ? ORDER BY ordinal");
    query.bind(1, workspaceId);
    std::vector<WorkspaceApp> apps;
    while (query.step()) {
        apps.push_back({query.text(0), query.text(1)});
    }
    return apps;
}

} // namespace ketravo::devserver
