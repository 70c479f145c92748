#pragma once
// The words the home shell and its two lists show, as plain functions of their inputs.

#include "data/app_database.h"

#include <QDate>
#include <QString>
#include <optional>

namespace ketravo {

// "Notes" for a count below 1, "Notes (12)" otherwise.
QString countedTabLabel(const QString& word, qint64 count);

// The first user-perceived character of the display name in upper case; "?" for a name
// without one (empty, or white space only).
QString accountInitial(const QString& displayName);

// The "+" button's tooltip: "New task" on the tasks tab (index 1), "New note" otherwise.
QString newItemTooltip(int tabIndex);

// The date header of a day in the notes list: "Tue March 4".
QString noteDayHeader(const QDate& day);

// The local calendar day of a stored instant.
QDate localDay(const QDateTime& moment);

// The one-line preview under a note's title, and whether it tells that processing runs.
struct NotePreview
{
    QString text;
    bool processing = false;

    friend bool operator==(const NotePreview&, const NotePreview&) = default;
};

// `plainContent` is the plain text of the note's rich content.
NotePreview notePreview(const Note& note, const QString& plainContent, bool cloudAllowed);

// How many entries a list holds before its filters, and in the selected collection.
struct ListCounts
{
    qint64 all = 0;
    qint64 inCollection = 0;
};

// What a list says when it shows no rows: nothing at all, none in the selected collection
// (`collectionName` is set while one is selected), or none matching the search text as
// typed. Empty while there are rows to show.
QString notesEmptyText(const ListCounts& counts, const std::optional<QString>& notebookName,
                       const QString& search);
QString tasksEmptyText(const ListCounts& counts, const std::optional<QString>& listName,
                       const QString& search);

// A task's row title: "New Task" when it has none.
QString taskRowTitle(const Task& task);
// A due date as two-digit month "/" two-digit day, in local time; empty without one.
QString formatTaskDueDate(const std::optional<QDateTime>& dueDate);

} // namespace ketravo
