/*
 * Keeps the request last shared and forwards the dialog's actions to ShareActions with it, so an
 * action applies to the most recently shared file.
 */
#include "platform/linux/linux_share_sheet.h"

#include "core/detached_task.h"

#include <QUrl>

namespace ketravo {

LinuxShareSheet::LinuxShareSheet(ShareActions& actions, QObject* parent)
    : QObject(parent)
    , _actions(actions)
{}

QCoro::Task<void> LinuxShareSheet::share(ShareRequest request)
{
    // Stored before the signal, because shown() makes the bindings read the file name and path
    // again.
    _request = std::move(request);
    emit shown();
    co_return;
}

bool LinuxShareSheet::open()
{
    return _actions.open(_request);
}

void LinuxShareSheet::showInFolder()
{
    // Takes the request by value, so the coroutine keeps its own copy if share() replaces _request
    // meanwhile.
    auto show = [](ShareActions& actions, ShareRequest request) -> QCoro::Task<void> {
        co_await actions.showInFolder(std::move(request));
    };
    startDetached(show(_actions, _request), QStringLiteral("ShareSheet"),
                  QStringLiteral("show in folder"));
}

bool LinuxShareSheet::saveCopy(const QUrl& destination)
{
    return destination.isLocalFile() && _actions.saveCopy(_request, destination.toLocalFile());
}

void LinuxShareSheet::copy()
{
    _actions.copy(_request);
}

bool LinuxShareSheet::email()
{
    return _actions.email(_request);
}

} // namespace ketravo
