#pragma once
// Shares a note or a task as PDF, Markdown or plain text: writes the file into
// the temporary directory under a safe name and hands it to the share sheet.
// Nothing goes to the server or the database.

#include "data/tables/notes.h"
#include "data/tables/tasks.h"
#include "export/export_format.h"
#include "export/share_sheet.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace ketravo {

class Exporter
{
public:
    // `temporaryDirectory` is where export files go (the platform's temporary
    // location in the app); both must outlive the tasks started here.
    Exporter(ShareSheet& shareSheet, QString temporaryDirectory);

    // Fail with ExportError when the file cannot be written; share sheet failures propagate.
    QCoro::Task<void> shareNote(Note note, ExportFormat format);
    QCoro::Task<void> shareTask(Task task, ExportFormat format);

private:
    QCoro::Task<void> _share(QString baseName, ExportFormat format, QByteArray bytes);

    ShareSheet& _shareSheet;
    QString _directory;
};

} // namespace ketravo
