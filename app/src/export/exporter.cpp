/*
 * Renders a note or task to bytes, writes them to a file in a fresh directory and passes its path
 * to the share sheet. shareNote and shareTask differ only in the content they build; both end in
 * _share, which names, writes and shares the file. The write comes before the share request, so a
 * failed write means that nothing is shared. Old exports are removed only in the constructor, so
 * files gather for as long as one Exporter lives.
 */
#include "exporter.h"

#include "export/export_error.h"
#include "export/export_log.h"
#include "export/export_pdf.h"
#include "export/export_text.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace ketravo {

namespace {

constexpr qint64 exportLifetimeSeconds = 24 * 60 * 60;
constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
// A directory needs the execute bit to be entered; without it the owner could not reach the files
// inside.
constexpr QFile::Permissions ownerOnlyDirectory = ownerOnly | QFile::ExeOwner;

// The directory is new, so the file cannot exist yet: NewOnly creates it with
// exactly these permissions.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // flush() belongs to the check because write() may only fill a buffer; a full disk could
    // otherwise go unnoticed until the file is closed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        // Read before remove(), which closes the file and resets its error.
        const std::string reason = file.errorString().toStdString();
        file.remove();
        throw ExportError("could not write " + path.toStdString() + ": " + reason);
    }
}

} // namespace

QString Exporter::defaultDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("exports"));
}

Exporter::Exporter(ShareSheet& shareSheet, QString exportsDirectory, Clock clock)
    : _shareSheet(shareSheet)
    , _directory(std::move(exportsDirectory))
    , _clock(std::move(clock))
{
    // Needs _directory and _clock, so it runs once all members are set.
    _removeOldExports();
}

// The note is taken by value so that the coroutine's frame owns it across the suspension. An
// ExportError thrown on the way reaches the caller when the returned task is awaited.
QCoro::Task<void> Exporter::shareNote(Note note, ExportFormat format)
{
    QByteArray bytes;
    switch (format) {
    case ExportFormat::pdf:
        bytes = notePdf(note);
        break;
    case ExportFormat::markdown:
        bytes = exporttext::noteMarkdown(note).toUtf8();
        break;
    case ExportFormat::plainText:
        bytes = exporttext::notePlainText(note).toUtf8();
        break;
    }
    co_await _share(exporttext::noteBaseName(note), format, bytes);
}

QCoro::Task<void> Exporter::shareTask(Task task, ExportFormat format)
{
    QByteArray bytes;
    switch (format) {
    case ExportFormat::pdf:
        bytes = taskPdf(task);
        break;
    case ExportFormat::markdown:
        bytes = exporttext::taskMarkdown(task).toUtf8();
        break;
    case ExportFormat::plainText:
        bytes = exporttext::taskPlainText(task).toUtf8();
        break;
    }
    co_await _share(exporttext::taskBaseName(task), format, bytes);
}

QCoro::Task<void> Exporter::_share(QString baseName, ExportFormat format, QByteArray bytes)
{
    const QString fileName = exporttext::safeFileName(baseName) + exportFormatExtension(format);
    const QString path = QDir(_newExportDirectory()).filePath(fileName);
    writeFile(path, bytes);
    // A named request: see core/named_task.h.
    ShareRequest request{path, exportFormatMimeType(format), fileName};
    co_await _shareSheet.share(std::move(request));
}

void Exporter::_removeOldExports() const
{
    const QDateTime cutoff = _clock().addSecs(-exportLifetimeSeconds);
    // A directory that does not exist yet gives an empty list, so a first start removes nothing.
    const QFileInfoList entries =
        QDir(_directory).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // An entry exactly a day old stays: at 10:00 on the 5th, those last modified before 10:00
        // on the 4th go.
        if (entry.lastModified() >= cutoff) {
            continue;
        }
        // A link to a directory also answers isDir(), so links are told apart and only the link
        // itself is deleted, not what it points to.
        const bool removed = entry.isDir() && !entry.isSymLink()
                                 ? QDir(entry.filePath()).removeRecursively()
                                 : QFile::remove(entry.filePath());
        // Only logged, so that one stuck entry neither stops the others from being removed nor
        // makes construction fail.
        if (!removed) {
            qCWarning(exporterLog).noquote()
                << "[Exporter] cannot remove an old export:" << entry.fileName();
        }
    }
}

QString Exporter::_newExportDirectory() const
{
    // The directory may have been created by an older build with looser permissions.
    if (!QDir().mkpath(_directory) || !QFile::setPermissions(_directory, ownerOnlyDirectory)) {
        throw ExportError("cannot create the exports directory " + _directory.toStdString());
    }
    // Created with mode 0700, under a name nobody can guess or take first.
    QTemporaryDir created(QDir(_directory).filePath(QStringLiteral("XXXXXX")));
    if (!created.isValid()) {
        throw ExportError("cannot create an export directory in " + _directory.toStdString() +
                          ": " + created.errorString().toStdString());
    }
    // Otherwise the directory would be deleted when `created` goes out of scope, before the file
    // is even written.
    created.setAutoRemove(false);
    return created.path();
}

} // namespace ketravo
