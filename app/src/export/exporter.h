#pragma once
// Shares a note or a task as PDF, Markdown or plain text: writes the file under a
// safe name into a directory of its own and hands it to the share sheet. Nothing
// goes to the server or the database.
//
// Exports may hold anything the user wrote, so they never go to the shared /tmp:
// every export gets a fresh directory (mode 0700) inside the exports directory
// (mode 0700), which keeps the file's readable name free of clashes, and the file
// itself is mode 0600. The share sheet's helpers read the file after the share
// returns, so exports stay for a day; construction removes older ones.

#include "data/tables/notes.h"
#include "data/tables/tasks.h"
#include "export/export_format.h"
#include "export/share_sheet.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <functional>

namespace ketravo {

class Exporter
{
public:
    using Clock = std::function<QDateTime()>;

    // "exports" in the user's cache directory.
    static QString defaultDirectory();

    // The share sheet outlives the tasks started here. Removes the exports in
    // `exportsDirectory` older than a day by `clock`.
    Exporter(ShareSheet& shareSheet, QString exportsDirectory,
             Clock clock = &QDateTime::currentDateTimeUtc);

    // Fail with ExportError when the file cannot be written; share sheet failures propagate.
    QCoro::Task<void> shareNote(Note note, ExportFormat format);
    QCoro::Task<void> shareTask(Task task, ExportFormat format);

private:
    QCoro::Task<void> _share(QString baseName, ExportFormat format, QByteArray bytes);
    void _removeOldExports() const;
    QString _newExportDirectory() const;

    ShareSheet& _shareSheet;
    QString _directory;
    Clock _clock;
};

} // namespace ketravo
