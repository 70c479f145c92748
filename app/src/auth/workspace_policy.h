#pragma once
// Which workspace a signed-in user works in. A workspace is usable when it has
// Notes or Tasks. The current workspace is kept when it is usable; otherwise
// the single usable one is switched to, several usable ones go to the picker
// (in the server's order), and none leaves the user without a workspace.
// Pure functions over the server's list; the controller acts on the decision.

#include "auth/models/workspace.h"

#include <variant>
#include <vector>

namespace ketravo {

struct WorkspaceOk
{
};

struct WorkspaceAutoSwitch
{
    Workspace workspace;
};

struct WorkspaceNeedsPicker
{
    std::vector<Workspace> workspaces;
};

struct WorkspaceNoneUsable
{
};

using WorkspaceDecision =
    std::variant<WorkspaceOk, WorkspaceAutoSwitch, WorkspaceNeedsPicker, WorkspaceNoneUsable>;

// True when the workspace has the "notes" or the "tasks" app.
bool isUsable(const Workspace& workspace);

WorkspaceDecision resolveWorkspace(const WorkspacesResult& result);

} // namespace ketravo
