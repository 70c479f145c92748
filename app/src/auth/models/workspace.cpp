/*
 * Turns the workspace list and the answer of a workspace switch into records.
 * WorkspacesResult::fromData walks the list and builds its entries through Workspace::fromJson,
 * which in turn builds the apps and maps the role. List entries that are not objects are passed
 * over, whereas a wrongly typed member inside an entry throws and ends the whole read. A switch
 * answer is read separately and reuses User::fromJson.
 */
#include "auth/models/workspace.h"

#include "api/record_fields.h"

#include <algorithm>

namespace ketravo {

WorkspaceRole workspaceRoleFromWire(const QString& role)
{
    if (role == QLatin1String("admin")) {
        return WorkspaceRole::admin;
    }
    if (role == QLatin1String("manager")) {
        return WorkspaceRole::manager;
    }
    // An unknown role falls to the plain user, so a role name this client does not know never
    // shows as admin or manager. The comparison is exact: "Admin" gives user too.
    return WorkspaceRole::user;
}

QString workspaceRoleName(WorkspaceRole role)
{
    switch (role) {
    case WorkspaceRole::admin:
        return QStringLiteral("admin");
    case WorkspaceRole::manager:
        return QStringLiteral("manager");
    case WorkspaceRole::user:
        // Shares the return after the switch, which also covers values outside the enumerators.
        break;
    }
    return QStringLiteral("user");
}

WorkspaceApp WorkspaceApp::fromJson(const Json& json)
{
    return {fields::text(json, "slug"), fields::text(json, "name")};
}

Workspace Workspace::fromJson(const Json& json)
{
    Workspace workspace;
    workspace.accountUuid = fields::text(json, "account_uuid");
    workspace.name = fields::text(json, "name");
    workspace.role = workspaceRoleFromWire(fields::text(json, "role"));
    workspace.isGuest = fields::flag(json, "is_guest");
    workspace.isCurrent = fields::flag(json, "is_current");
    // Read only so that a slug of the wrong type throws; the value is not kept.
    fields::optionalText(json, "slug");
    if (const Json* apps = fields::arrayOf(json, "apps")) {
        for (const Json& app : *apps) {
            if (app.is_object()) {
                workspace.apps.push_back(WorkspaceApp::fromJson(app));
            }
        }
    }
    return workspace;
}

bool Workspace::hasApp(const QString& slug) const
{
    // Matches the whole slug, case included, and gives false for a workspace without apps.
    return std::any_of(apps.begin(), apps.end(),
                       [&slug](const WorkspaceApp& app) { return app.slug == slug; });
}

QString Workspace::toString() const
{
    return QStringLiteral("Workspace(%1, %2, role: %3, current: %4)")
        .arg(accountUuid, name, workspaceRoleName(role),
             isCurrent ? QStringLiteral("true") : QStringLiteral("false"));
}

WorkspacesResult WorkspacesResult::fromData(const Json& data)
{
    WorkspacesResult result;
    if (const Json* workspaces = fields::arrayOf(data, "workspaces")) {
        for (const Json& workspace : *workspaces) {
            if (workspace.is_object()) {
                result.workspaces.push_back(Workspace::fromJson(workspace));
            }
        }
    }
    // As with the slug above, only the type is checked. The current workspace comes from the
    // entries' own flags, see current().
    fields::optionalText(data, "current_account_uuid");
    return result;
}

std::optional<Workspace> WorkspacesResult::current() const
{
    const auto found = std::find_if(workspaces.begin(), workspaces.end(),
                                    [](const Workspace& workspace) { return workspace.isCurrent; });
    // Hands out a copy, so the result stays valid when the list changes. With two entries flagged,
    // the earlier one in the server's order wins; with none flagged, or an empty list, there is no
    // current workspace.
    return found == workspaces.end() ? std::nullopt : std::optional(*found);
}

SwitchWorkspaceResult SwitchWorkspaceResult::fromData(const Json& data, const QDateTime& now)
{
    SwitchWorkspaceResult result;
    // The one member a switch cannot do without; expiry and user may stay empty.
    result.accessToken = fields::requiredText(data, "access_token");
    // Counted from the caller's `now`: with `now` at 12:00:00, an `expires_in` of 900 gives
    // 12:15:00.
    result.expiry = fields::secondsFrom(now, data, "expires_in");
    if (const Json* user = fields::objectOf(data, "user")) {
        result.user = User::fromJson(*user);
    }
    return result;
}

QString SwitchWorkspaceResult::toString() const
{
    return QStringLiteral("SwitchWorkspaceResult(access: <redacted>, expiry: %1, user: %2)")
        .arg(expiry ? expiry->toString(Qt::ISODate) : QStringLiteral("null"),
             user ? user->toString() : QStringLiteral("null"));
}

} // namespace ketravo
