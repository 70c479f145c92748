/*
 * Turns the result of an update check into a desktop notification. The check at launch speaks up
 * just for a newer version, while the requested one reports each outcome, so whoever asked gets an
 * answer.
 */
#include "updater.h"

namespace ketravo::host {

Updater::Updater(UpdateChecker checker, DesktopNotifier& notifier)
    : _checker(std::move(checker))
    , _notifier(notifier)
{}

QCoro::Task<void> Updater::checkAtLaunch()
{
    // Members are used after this wait, so the updater must live until the check has finished.
    const UpdateCheckResult result = co_await _checker.check();
    if (result.outcome == UpdateCheckResult::Outcome::newerAvailable) {
        _announce(result);
    }
}

QCoro::Task<void> Updater::checkForUpdates()
{
    _announce(co_await _checker.check());
}

void Updater::_announce(const UpdateCheckResult& result)
{
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::newerAvailable: {
        QString body = QStringLiteral("Version %1 is available from your package manager.")
                           .arg(result.version);
        // Without a usable link the body stays a single line.
        if (result.releaseNotes.isValid()) {
            body += QStringLiteral("\nRelease notes: %1").arg(result.releaseNotes.toString());
        }
        _notifier.notify(QStringLiteral("A new version of Ketravo is available"), body);
        return;
    }
    case UpdateCheckResult::Outcome::upToDate:
        _notifier.notify(QStringLiteral("Ketravo is up to date"),
                         QStringLiteral("You have the newest version."));
        return;
    // A feed that names no version also ends here; the log tells the two cases apart.
    case UpdateCheckResult::Outcome::unavailable:
        _notifier.notify(
            QStringLiteral("Ketravo could not check for updates"),
            QStringLiteral("The update server could not be reached. Try again later."));
        return;
    }
}

} // namespace ketravo::host
