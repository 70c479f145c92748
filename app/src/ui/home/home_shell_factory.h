#pragma once
// Builds one HomeShellModel for each home page the window shows: the page owns it, so the
// sync timer and the event stream end with the page (at sign-out).

#include "ui/home/home_shell_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace ketravo {

class HomeShellFactory : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the main entry point builds the factory")

public:
    // The services of a new home shell.
    using Services = std::function<HomeShellModel::Services()>;

    explicit HomeShellFactory(Services services, QObject* parent = nullptr);

    // A started home shell, destroyed with `owner`; its display name is set afterwards.
    Q_INVOKABLE ketravo::HomeShellModel* create(QObject* owner);

private:
    Services _services;
};

} // namespace ketravo
