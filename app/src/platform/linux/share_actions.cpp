/*
 * Carries out the share actions by handing the file to a desktop program, the file manager over
 * D-Bus, the clipboard or the file system. No request is kept between calls. Where a program is
 * launched, true means that it was started, not that it did its work.
 */
#include "platform/linux/share_actions.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace ketravo {

ShareActions::ShareActions(ProcessLauncher& launcher, ClipboardWriter& clipboard,
                           QDBusConnection bus)
    : _launcher(launcher)
    , _clipboard(clipboard)
    , _bus(std::move(bus))
{}

bool ShareActions::open(const ShareRequest& request)
{
    return _openUrl(QUrl::fromLocalFile(request.filePath));
}

QCoro::Task<bool> ShareActions::showInFolder(ShareRequest request)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup ID, which is left empty.
    call << QStringList{QUrl::fromLocalFile(request.filePath).toString()} << QString();
    const QDBusMessage reply = co_await _bus.asyncCall(call);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        co_return true;
    }
    // An error reply ends here: for /tmp/a.pdf, the folder /tmp is opened.
    co_return _openUrl(QUrl::fromLocalFile(QFileInfo(request.filePath).absolutePath()));
}

bool ShareActions::saveCopy(const ShareRequest& request, const QString& destination)
{
    // Without this check, choosing the file itself as destination would remove it below before it
    // could be copied.
    if (QFileInfo(destination).absoluteFilePath() ==
        QFileInfo(request.filePath).absoluteFilePath()) {
        return true;
    }
    // QFile::copy does not overwrite, so an existing file has to go first.
    if (QFile::exists(destination) && !QFile::remove(destination)) {
        return false;
    }
    return QFile::copy(request.filePath, destination);
}

void ShareActions::copy(const ShareRequest& request)
{
    const QUrl url = QUrl::fromLocalFile(request.filePath);
    auto data = std::make_unique<QMimeData>();
    data->setUrls({url});
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
    if (request.mimeType.startsWith(u"text/")) {
        QFile file(request.filePath);
        // If the file cannot be read, the URL entries are still offered, only without text.
        if (file.open(QIODevice::ReadOnly)) {
            data->setText(QString::fromUtf8(file.readAll()));
        }
    }
    _clipboard.setMimeData(std::move(data));
}

bool ShareActions::email(const ShareRequest& request)
{
    return _launcher.startDetached(QStringLiteral("xdg-email"),
                                   {QStringLiteral("--utf8"), QStringLiteral("--subject"),
                                    request.subject, QStringLiteral("--attach"), request.filePath});
}

bool ShareActions::_openUrl(const QUrl& url)
{
    return _launcher.startDetached(QStringLiteral("xdg-open"), {url.toString()});
}

} // namespace ketravo
