#pragma once
// Which one screen the session shows: a view over the AuthController that
// follows every change it announces.
//   unknown                          Splash (a centred progress indicator)
//   unauthenticated, mfaChallenge    Login
//   locked                           Lock
//   workspacePicker                  WorkspacePicker, with pickerExplanation
//   workspaceUnavailable             WorkspaceUnavailable
//   authenticated                    BiometricEnrollment while the offer stands, else Home

#include "auth/auth_controller.h"

#include <QObject>
#include <QPointer>
#include <QtQmlIntegration>

namespace ketravo {

class AuthGateViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ketravo::AuthController* controller READ controller WRITE setController NOTIFY
                   controllerChanged REQUIRED)
    Q_PROPERTY(Screen screen READ screen NOTIFY screenChanged)
    // The signed-in user's display name for the home shell; "?" until it is known.
    Q_PROPERTY(QString accountName READ accountName NOTIFY accountNameChanged)
    Q_PROPERTY(QString pickerExplanation READ pickerExplanation CONSTANT)

public:
    enum class Screen
    {
        Splash,
        Login,
        Lock,
        WorkspacePicker,
        WorkspaceUnavailable,
        BiometricEnrollment,
        Home,
    };
    Q_ENUM(Screen)

    explicit AuthGateViewModel(QObject* parent = nullptr);

    static Screen screenFor(AuthStatus status, bool offerBiometricEnrollment);
    static QString accountNameOf(const QString& displayName);

    AuthController* controller() const { return _controller; }
    void setController(AuthController* controller);
    Screen screen() const { return _screen; }
    QString accountName() const { return _accountName; }
    static QString pickerExplanation();

signals:
    void controllerChanged();
    void screenChanged();
    void accountNameChanged();

private:
    void _follow();

    QPointer<AuthController> _controller;
    Screen _screen = Screen::Splash;
    QString _accountName = accountNameOf({});
};

} // namespace ketravo
