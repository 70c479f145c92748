#pragma once
// The two workspace screens of sign-in:
//   WorkspacePickerViewModel       one card per workspace (name, the subtitle of
//                                  role, guest mark and apps, whether it is the
//                                  current one); choosing another one switches to it
//   WorkspaceUnavailableViewModel  try the workspace check again, or sign out
// The picker lists the controller's pending workspaces unless it was given a
// list of its own (the account page hands it the loaded workspaces).

#include "auth/auth_controller.h"

#include <QCoro/QCoroQmlTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQmlIntegration>
#include <optional>
#include <vector>

namespace ketravo {

class WorkspacePickerViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ketravo::AuthController* controller READ controller WRITE setController NOTIFY
                   controllerChanged REQUIRED)
    // Maps with name, subtitle and current.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)

public:
    explicit WorkspacePickerViewModel(QObject* parent = nullptr);

    AuthController* controller() const { return _controller; }
    void setController(AuthController* controller);
    void setWorkspaces(std::vector<Workspace> workspaces);

    const std::vector<Workspace>& workspaces() const;
    QVariantList cards() const;

    // Switches to the workspace at `index` unless it is already the current one.
    QCoro::Task<void> select(int index);
    Q_INVOKABLE QCoro::QmlTask startSelect(int index) { return select(index); }

signals:
    void controllerChanged();
    void cardsChanged();

private:
    QPointer<AuthController> _controller;
    std::optional<std::vector<Workspace>> _given;
};

class WorkspaceUnavailableViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ketravo::AuthController* controller READ controller WRITE setController NOTIFY
                   controllerChanged REQUIRED)

public:
    explicit WorkspaceUnavailableViewModel(QObject* parent = nullptr);

    AuthController* controller() const { return _controller; }
    void setController(AuthController* controller);

    QCoro::Task<void> tryAgain();
    QCoro::Task<void> signOut();
    Q_INVOKABLE QCoro::QmlTask startTryAgain() { return tryAgain(); }
    Q_INVOKABLE QCoro::QmlTask startSignOut() { return signOut(); }

signals:
    void controllerChanged();

private:
    QPointer<AuthController> _controller;
};

} // namespace ketravo
