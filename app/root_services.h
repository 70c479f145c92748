#pragma once
// What each engine hands its root screen: one object with the services the
// screens of that engine use.
//   MainServices         theme, the app shell (session, outside requests, home
//                        shell relay), the home shells and the share sheet
//   QuickDrawerServices  theme

#include "app/ketravo_theme.h"
#include "ui/home/home_shell_factory.h"
#include "ui/shell/app_shell.h"

#include <QObject>
#include <QVariant>
#include <QtQmlIntegration>

namespace ketravo {

class LinuxShareSheet;

class MainServices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the main entry point builds the services")
    // A KetravoTheme; the root screen hands it to the style as it is.
    Q_PROPERTY(QVariant theme READ theme CONSTANT)
    Q_PROPERTY(ketravo::AppShell* shell READ shell CONSTANT)
    Q_PROPERTY(ketravo::HomeShellFactory* homeShells READ homeShells CONSTANT)
    Q_PROPERTY(QObject* shareSheet READ shareSheet CONSTANT)

public:
    MainServices(KetravoTheme theme, AppShell& shell, HomeShellFactory& homeShells,
                 LinuxShareSheet& shareSheet, QObject* parent = nullptr);

    QVariant theme() const { return QVariant::fromValue(_theme); }
    AppShell* shell() const { return &_shell; }
    HomeShellFactory* homeShells() const { return &_homeShells; }
    QObject* shareSheet() const;

private:
    KetravoTheme _theme;
    AppShell& _shell;
    HomeShellFactory& _homeShells;
    LinuxShareSheet& _shareSheet;
};

class QuickDrawerServices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the drawer entry point builds the services")
    // A KetravoTheme.
    Q_PROPERTY(QVariant theme READ theme CONSTANT)

public:
    explicit QuickDrawerServices(KetravoTheme theme, QObject* parent = nullptr);

    QVariant theme() const { return QVariant::fromValue(_theme); }

private:
    KetravoTheme _theme;
};

} // namespace ketravo
