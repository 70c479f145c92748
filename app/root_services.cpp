/*
 * Holds the theme by value and the other services by reference, so those must outlive the QML that
 * reads them.
 */
#include "root_services.h"

#include "platform/linux/linux_share_sheet.h"

namespace ketravo {

MainServices::MainServices(KetravoTheme theme, AppShell& shell, HomeShellFactory& homeShells,
                           LinuxShareSheet& shareSheet, QObject* parent)
    : QObject(parent)
    , _theme(std::move(theme))
    , _shell(shell)
    , _homeShells(homeShells)
    , _shareSheet(shareSheet)
{}

QObject* MainServices::shareSheet() const
{
    // Converting to QObject needs the complete LinuxShareSheet type, which the header only
    // forward-declares.
    return &_shareSheet;
}

QuickDrawerServices::QuickDrawerServices(KetravoTheme theme, QObject* parent)
    : QObject(parent)
    , _theme(std::move(theme))
{}

} // namespace ketravo
