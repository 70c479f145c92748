/*
 * Turns the session state of an AuthController into one screen value and an account name for QML.
 * Both the setter and the controller's changed signal lead to the same recomputation, which
 * compares with the stored values and notifies only about what differs. With no controller the
 * result is the splash screen and the name "?".
 */
#include "ui/shell/auth_gate_view_model.h"

namespace ketravo {

AuthGateViewModel::AuthGateViewModel(QObject* parent)
    : QObject(parent)
{}

AuthGateViewModel::Screen AuthGateViewModel::screenFor(AuthStatus status,
                                                       bool offerBiometricEnrollment)
{
    switch (status) {
    case AuthStatus::unknown:
        return Screen::Splash;
    case AuthStatus::unauthenticated:
    case AuthStatus::mfaChallenge:
        return Screen::Login;
    case AuthStatus::locked:
        return Screen::Lock;
    case AuthStatus::workspacePicker:
        return Screen::WorkspacePicker;
    case AuthStatus::workspaceUnavailable:
        return Screen::WorkspaceUnavailable;
    case AuthStatus::authenticated:
        // Every other status has returned by now, so an enrollment offer counts only in a full
        // session.
        break;
    }
    return offerBiometricEnrollment ? Screen::BiometricEnrollment : Screen::Home;
}

QString AuthGateViewModel::accountNameOf(const QString& displayName)
{
    return displayName.isEmpty() ? QStringLiteral("?") : displayName;
}

QString AuthGateViewModel::pickerExplanation()
{
    return QStringLiteral("More than one of your workspaces has Notes or Tasks. Choose which "
                          "one to use.");
}

void AuthGateViewModel::setController(AuthController* controller)
{
    if (_controller == controller) {
        return;
    }
    // Without this, later changes of the replaced controller would still run _follow here.
    if (_controller) {
        disconnect(_controller, nullptr, this, nullptr);
    }
    _controller = controller;
    if (_controller) {
        connect(_controller, &AuthController::changed, this, &AuthGateViewModel::_follow);
    }
    emit controllerChanged();
    // The new controller may have settled its status before it was connected, so its state is read
    // now instead of at its next signal.
    _follow();
}

void AuthGateViewModel::_follow()
{
    const Screen screen =
        _controller ? screenFor(_controller->status(), _controller->offerBiometricEnrollment())
                    : Screen::Splash;
    if (screen != _screen) {
        _screen = screen;
        emit screenChanged();
    }
    const QString name = accountNameOf(_controller ? _controller->userDisplayName() : QString());
    if (name != _accountName) {
        _accountName = name;
        emit accountNameChanged();
    }
}

} // namespace ketravo
