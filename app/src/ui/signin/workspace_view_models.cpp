/*
 * Two view models hand work to the sign-in controller. The picker turns a workspace list into maps
 * for display and passes a chosen entry to the controller; the other one only forwards a retry or
 * a sign-out. Both hold the controller weakly, so the actions do nothing once it is gone.
 */
#include "ui/signin/workspace_view_models.h"

#include "ui/signin/signin_texts.h"

#include <QVariantMap>

namespace ketravo {

namespace {

// Lives as long as the program because workspaces() returns a reference, which must not point to a
// temporary.
const std::vector<Workspace> noWorkspaces;

} // namespace

WorkspacePickerViewModel::WorkspacePickerViewModel(QObject* parent)
    : QObject(parent)
{}

void WorkspacePickerViewModel::setController(AuthController* controller)
{
    if (_controller == controller) {
        return;
    }
    // Without this, the previous controller's changes would keep refreshing the cards.
    if (_controller) {
        disconnect(_controller, nullptr, this, nullptr);
    }
    _controller = controller;
    if (_controller) {
        connect(_controller, &AuthController::changed, this,
                &WorkspacePickerViewModel::cardsChanged);
    }
    emit controllerChanged();
    // The cards may come from the controller's pending list, so a new controller can change them
    // too.
    emit cardsChanged();
}

void WorkspacePickerViewModel::setWorkspaces(std::vector<Workspace> workspaces)
{
    _given = std::move(workspaces);
    emit cardsChanged();
}

const std::vector<Workspace>& WorkspacePickerViewModel::workspaces() const
{
    // A given list wins even when it is empty; the controller's pending list is then not
    // consulted.
    if (_given) {
        return *_given;
    }
    if (_controller && _controller->pendingWorkspaces()) {
        return *_controller->pendingWorkspaces();
    }
    return noWorkspaces;
}

QVariantList WorkspacePickerViewModel::cards() const
{
    QVariantList cards;
    for (const Workspace& workspace : workspaces()) {
        cards.append(QVariantMap{{QStringLiteral("name"), workspace.name},
                                 {QStringLiteral("subtitle"), workspaceSubtitle(workspace)},
                                 {QStringLiteral("current"), workspace.isCurrent}});
    }
    return cards;
}

QCoro::Task<void> WorkspacePickerViewModel::select(int index)
{
    const std::vector<Workspace>& listed = workspaces();
    // The index is checked against the list as it is now, which may be shorter than when the cards
    // were drawn.
    if (!_controller || index < 0 || index >= static_cast<int>(listed.size())) {
        co_return;
    }
    // Copied: the switch replaces the controller's list while it runs.
    const Workspace chosen = listed[static_cast<size_t>(index)];
    if (chosen.isCurrent) {
        co_return;
    }
    QCoro::Task<void> switching = _controller->selectWorkspace(chosen);
    co_await std::move(switching);
}

WorkspaceUnavailableViewModel::WorkspaceUnavailableViewModel(QObject* parent)
    : QObject(parent)
{}

void WorkspaceUnavailableViewModel::setController(AuthController* controller)
{
    if (_controller != controller) {
        _controller = controller;
        emit controllerChanged();
    }
}

QCoro::Task<void> WorkspaceUnavailableViewModel::tryAgain()
{
    if (!_controller) {
        co_return;
    }
    QCoro::Task<void> checking = _controller->retryWorkspaceCheck();
    co_await std::move(checking);
}

QCoro::Task<void> WorkspaceUnavailableViewModel::signOut()
{
    if (!_controller) {
        co_return;
    }
    QCoro::Task<void> signingOut = _controller->logout();
    co_await std::move(signingOut);
}

} // namespace ketravo
