#pragma once
// The workspaces (tenant accounts) a user belongs to and the answer of a switch.
//   WorkspaceRole          admin, manager or user ("admin" and "manager" on the
//                          wire; any other text and no role give user)
//   WorkspaceApp           an app the workspace has enabled ("notes", "tasks", …)
//   Workspace              one membership: account uuid, name, role, guest and
//                          current flags, apps (entries that are not objects are skipped)
//   WorkspacesResult       the user's workspaces; `current` is the first marked current
//   SwitchWorkspaceResult  the new access token of a switch (the refresh token
//                          stays), its expiry and the user in the new workspace
// A member of the wrong JSON type throws AuthRecordError.

#include "api/response_body.h"
#include "auth/models/user.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace ketravo {

enum class WorkspaceRole
{
    admin,
    manager,
    user,
};

WorkspaceRole workspaceRoleFromWire(const QString& role);
QString workspaceRoleName(WorkspaceRole role);

struct WorkspaceApp
{
    QString slug;
    QString name;

    static WorkspaceApp fromJson(const Json& json);
};

struct Workspace
{
    QString accountUuid;
    QString name;
    WorkspaceRole role = WorkspaceRole::user;
    bool isGuest = false;
    bool isCurrent = false;
    std::vector<WorkspaceApp> apps;

    static Workspace fromJson(const Json& json);

    bool hasApp(const QString& slug) const;
    QString toString() const;
};

struct WorkspacesResult
{
    std::vector<Workspace> workspaces;

    static WorkspacesResult fromData(const Json& data);

    std::optional<Workspace> current() const;
};

struct SwitchWorkspaceResult
{
    QString accessToken;
    std::optional<QDateTime> expiry;
    std::optional<User> user;

    static SwitchWorkspaceResult fromData(const Json& data,
                                          const QDateTime& now = QDateTime::currentDateTime());

    QString toString() const;
};

} // namespace ketravo
