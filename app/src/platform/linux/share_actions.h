#pragma once
// The actions of the Linux share dialog on one exported file: open it with the
// default application, show it in the file manager, save a copy elsewhere, copy
// it to the clipboard, or attach it to a new e-mail. Programs are started with
// their arguments as a list, never through a shell.

#include "export/share_sheet.h"
#include "platform/linux/share_ports.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>

namespace ketravo {

class ShareActions
{
public:
    // `bus` is the session bus in the app; the file manager is asked over it.
    ShareActions(ProcessLauncher& launcher, ClipboardWriter& clipboard, QDBusConnection bus);

    // xdg-open on the file's URL.
    bool open(const ShareRequest& request);
    // org.freedesktop.FileManager1.ShowItems; without a file manager on the bus,
    // the containing folder is opened instead.
    QCoro::Task<bool> showInFolder(ShareRequest request);
    // Copies the file to `destination`, replacing a file already there.
    bool saveCopy(const ShareRequest& request, const QString& destination);
    // The file as a URI list (and as GNOME's copied-files list); for text
    // formats also the file's text.
    void copy(const ShareRequest& request);
    // xdg-email with the file attached and the file name as subject.
    bool email(const ShareRequest& request);

private:
    bool _openUrl(const QUrl& url);

    ProcessLauncher& _launcher;
    ClipboardWriter& _clipboard;
    QDBusConnection _bus;
};

} // namespace ketravo
