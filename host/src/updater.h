#pragma once
// The update check as the user meets it: at launch it stays silent unless a
// newer version exists; "Check for Updates…" always answers with a desktop
// notification (a newer version with its release notes, up to date, or that
// the check failed).

#include "desktop_notifier.h"
#include "update_checker.h"

#include <QCoro/QCoroTask>

namespace ketravo::host {

class Updater
{
public:
    Updater(UpdateChecker checker, DesktopNotifier& notifier);

    QCoro::Task<void> checkAtLaunch();
    QCoro::Task<void> checkForUpdates();

private:
    void _announce(const UpdateCheckResult& result);

    UpdateChecker _checker;
    DesktopNotifier& _notifier;
};

} // namespace ketravo::host
