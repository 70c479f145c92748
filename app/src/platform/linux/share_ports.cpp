/*
 * Fills the two desktop seams with Qt's detached process start and the application clipboard.
 */
#include "platform/linux/share_ports.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

namespace ketravo {

bool QProcessLauncher::startDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

void SystemClipboardWriter::setMimeData(std::unique_ptr<QMimeData> data)
{
    // The clipboard takes ownership, hence the release.
    QGuiApplication::clipboard()->setMimeData(data.release());
}

} // namespace ketravo
