/*
 * Reduces the server's list to its usable workspaces and turns their number into the decision; it
 * keeps no state between calls.
 */
#include "auth/workspace_policy.h"

namespace ketravo {

bool isUsable(const Workspace& workspace)
{
    return workspace.hasApp(QStringLiteral("notes")) || workspace.hasApp(QStringLiteral("tasks"));
}

WorkspaceDecision resolveWorkspace(const WorkspacesResult& result)
{
    // A missing current workspace and an unusable one both fall through to the search below.
    const std::optional<Workspace> current = result.current();
    if (current && isUsable(*current)) {
        return WorkspaceOk{};
    }
    std::vector<Workspace> usable;
    for (const Workspace& workspace : result.workspaces) {
        if (isUsable(workspace)) {
            usable.push_back(workspace);
        }
    }
    if (usable.empty()) {
        return WorkspaceNoneUsable{};
    }
    // Two workspaces of which one has "tasks" and the other neither app leave a single entry here,
    // so no picker is needed.
    if (usable.size() == 1) {
        return WorkspaceAutoSwitch{std::move(usable.front())};
    }
    return WorkspaceNeedsPicker{std::move(usable)};
}

} // namespace ketravo
