#include "exporter.h"

#include "export/export_error.h"
#include "export/export_pdf.h"
#include "export/export_text.h"

#include <QSaveFile>

namespace ketravo {

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw ExportError("could not write " + path.toStdString() + ": " +
                          file.errorString().toStdString());
    }
}

} // namespace

Exporter::Exporter(ShareSheet& shareSheet, QString temporaryDirectory)
    : _shareSheet(shareSheet)
    , _directory(std::move(temporaryDirectory))
{}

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
    const QString path = _directory + u'/' + fileName;
    writeFile(path, bytes);
    // A named request: GCC 12 destroys a braced temporary coroutine argument twice.
    ShareRequest request{path, exportFormatMimeType(format), fileName};
    co_await _shareSheet.share(std::move(request));
}

} // namespace ketravo
