/*
 * Builds display strings from note, task, count and date values, holding no state. notePreview()
 * and emptyText() are ordered fallbacks in which the first fitting case wins: the one goes from
 * processing status down to a fixed text, the other, shared by the notes and tasks variants, from
 * the widest reason for an empty list to the narrowest. Stored moments are turned to local time
 * before their day is taken.
 */
#include "ui/home/home_texts.h"

#include "notes/note_status.h"

#include <QLocale>
#include <QTextBoundaryFinder>

namespace ketravo {

QString countedTabLabel(const QString& word, qint64 count)
{
    if (count < 1) {
        return word;
    }
    return word + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
}

QString accountInitial(const QString& displayName)
{
    const QString name = displayName.trimmed();
    if (name.isEmpty()) {
        return QStringLiteral("?");
    }
    // Cuts at a grapheme boundary, not after one QChar, so a surrogate pair or a letter with a
    // combining accent stays whole.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = graphemes.toNextBoundary();
    return name.left(end > 0 ? end : name.size()).toUpper();
}

QString newItemTooltip(int tabIndex)
{
    return tabIndex == 1 ? QStringLiteral("New task") : QStringLiteral("New note");
}

QString noteDayHeader(const QDate& day)
{
    // The C locale keeps the names English whatever the user's locale is.
    return QLocale::c().toString(day, QStringLiteral("ddd MMMM d"));
}

QDate localDay(const QDateTime& moment)
{
    // Converted first, because the day can differ: 23:30 UTC on March 4 is March 5 at UTC+2.
    return moment.toLocalTime().date();
}

NotePreview notePreview(const Note& note, const QString& plainContent, bool cloudAllowed)
{
    // Without cloud processing the status is passed over, so a note marked as transcribing shows
    // its own text.
    if (cloudAllowed) {
        switch (noteStatusFromWire(note.status)) {
        case NoteStatus::transcribing:
            return {QStringLiteral("Transcribing…"), true};
        case NoteStatus::summarizing:
            return {QStringLiteral("Summarizing…"), true};
        case NoteStatus::pendingTranscription:
            return {QStringLiteral("Waiting to transcribe…"), true};
        case NoteStatus::pendingSummary:
            return {QStringLiteral("Waiting to summarize…"), true};
        case NoteStatus::draft:
        case NoteStatus::ready:
        case NoteStatus::error:
            break;
        }
    }
    if (note.summary && !note.summary->isEmpty()) {
        return {*note.summary, false};
    }
    if (!plainContent.isEmpty()) {
        return {plainContent, false};
    }
    // Trimmed for the test and for display, so a body of white space alone falls through to the
    // fixed text.
    const QString plainBody = note.bodyText.trimmed();
    if (!plainBody.isEmpty()) {
        return {plainBody, false};
    }
    return {QStringLiteral("Empty note"), false};
}

namespace {

QString emptyText(const ListCounts& counts, const QString& none, const QString& kind,
                  const std::optional<QString>& collection, const QString& search)
{
    // The order matters: with all = 5, inCollection = 0 and a search typed, the answer names the
    // collection, not the search.
    if (counts.all < 1) {
        return none;
    }
    if (collection && counts.inCollection < 1) {
        // Both values go into one arg() call, which fills the places in a single pass; a name that
        // itself contains “%1” stays as it is.
        return QStringLiteral("No %1 in “%2” yet.").arg(kind, *collection);
    }
    if (!search.trimmed().isEmpty()) {
        return QStringLiteral("No %1 match “%2”.").arg(kind, search);
    }
    return {};
}

} // namespace

QString notesEmptyText(const ListCounts& counts, const std::optional<QString>& notebookName,
                       const QString& search)
{
    return emptyText(counts, QStringLiteral("No notes yet. Tap + to create one."),
                     QStringLiteral("notes"), notebookName, search);
}

QString tasksEmptyText(const ListCounts& counts, const std::optional<QString>& listName,
                       const QString& search)
{
    return emptyText(counts, QStringLiteral("No tasks yet. Type one above to start."),
                     QStringLiteral("tasks"), listName, search);
}

QString taskRowTitle(const Task& task)
{
    return task.title.isEmpty() ? QStringLiteral("New Task") : task.title;
}

QString formatTaskDueDate(const std::optional<QDateTime>& dueDate)
{
    if (!dueDate) {
        return {};
    }
    return dueDate->toLocalTime().date().toString(QStringLiteral("MM/dd"));
}

} // namespace ketravo
