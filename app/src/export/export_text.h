#pragma once
// The texts of an export: file names, the plain-text and Markdown layouts of a
// note or task, the task's meta line and the date formats they use.

#include "data/tables/notes.h"
#include "data/tables/tasks.h"

#include <QDateTime>
#include <QString>

namespace ketravo::exporttext {

// Only ASCII letters, digits, space, underscore, hyphen and full stop survive;
// white space runs become one space; at most 60 characters; "export" if empty.
QString safeFileName(const QString& baseName);

// "Note" / "Task" when the record has no title worth a file name.
QString noteBaseName(const Note& note);
QString taskBaseName(const Task& task);

// The title shown as a heading: "Untitled" when absent or blank.
QString noteHeading(const Note& note);

// Year-month-day of the local time, month and day with two digits.
QString dateOnly(const QDateTime& date);
// dateOnly, then the local " hh:mm".
QString stamp(const QDateTime& time);

// The note body's lines as they read (QuillDelta::toTextLines of its document);
// the plain-text and PDF exports show it.
QString noteBodyText(const Note& note);

// Priority label, due date, status label, joined by "  ·  ".
QString taskMetaLine(const Task& task);

QString notePlainText(const Note& note);
QString noteMarkdown(const Note& note);
QString taskPlainText(const Task& task);
QString taskMarkdown(const Task& task);

// Forty em dashes, under titles and section headings in plain text.
QString rule();

} // namespace ketravo::exporttext
