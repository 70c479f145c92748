/*
 * Turns notes and tasks into the strings that exports are made of. The layout functions collect
 * their lines in a list, leave out sections whose text is absent or empty, and let joinItems end
 * every item with a line feed. Note bodies and task notes pass through QuillDelta, while summaries
 * and transcripts are copied as they are. A file name takes two steps: a base name from the
 * record, then safeFileName.
 */
#include "export_text.h"

#include "export/quill_delta.h"
#include "notes/note_content.h"

#include <QStringList>

namespace ketravo::exporttext {

namespace {

// Looks at single UTF-16 units, so both halves of an emoji's surrogate pair are dropped, as are
// accented letters and path separators.
bool isFileNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
           u == u' ' || u == u'_' || u == u'-' || u == u'.';
}

bool hasText(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// Each item ends with a line feed.
QString joinItems(const QStringList& items)
{
    QString text;
    for (const QString& item : items) {
        text += item + u'\n';
    }
    return text;
}

// Takes off one line feed at most. joinItems adds its own, so a Markdown body that already ends in
// one would otherwise be followed by an extra blank line.
QString withoutFinalLineFeed(QString text)
{
    if (text.endsWith(u'\n')) {
        text.chop(1);
    }
    return text;
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString rule()
{
    return QString(40, QChar(0x2014));
}

QString safeFileName(const QString& baseName)
{
    QString kept;
    for (QChar c : baseName) {
        if (isFileNameCharacter(c)) {
            kept += c;
        }
    }
    // Runs after the filter so that gaps left by dropped characters close up: "Q1 / Q2: plan" is
    // filtered to "Q1  Q2 plan" with two spaces and becomes "Q1 Q2 plan".
    QString name = kept.simplified().left(60);
    return name.isEmpty() ? QStringLiteral("export") : name;
}

// A title can pass here and still lose every character in safeFileName, for example one in Chinese
// script only; the file is then called "export", not "Note".
QString noteBaseName(const Note& note)
{
    return note.title && !note.title->trimmed().isEmpty() ? *note.title : QStringLiteral("Note");
}

QString taskBaseName(const Task& task)
{
    return task.title.isEmpty() ? QStringLiteral("Task") : task.title;
}

QString noteHeading(const Note& note)
{
    return note.title && !note.title->trimmed().isEmpty() ? *note.title
                                                          : QStringLiteral("Untitled");
}

// The day depends on the machine's time zone: 23:30 UTC on 2024-03-07 reads 2024-03-08 at UTC+1.
QString dateOnly(const QDateTime& date)
{
    const QDate day = date.toLocalTime().date();
    return QString::number(day.year()) + u'-' + twoDigits(day.month()) + u'-' +
           twoDigits(day.day());
}

QString stamp(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    return dateOnly(local) + u' ' + twoDigits(local.time().hour()) + u':' +
           twoDigits(local.time().minute());
}

QString taskMetaLine(const Task& task)
{
    QStringList parts{task.priorityLabel};
    if (task.dueDate) {
        parts << QStringLiteral("Due ") + dateOnly(*task.dueDate);
    }
    if (task.status == u"completed") {
        parts << QStringLiteral("Completed");
    } else if (task.status == u"archived") {
        parts << QStringLiteral("Archived");
    } else {
        // Any status other than the two above, an unknown one included, reads as open.
        parts << QStringLiteral("Open");
    }
    return parts.join(QStringLiteral("  \u00b7  "));
}

QString noteBodyText(const Note& note)
{
    return QuillDelta::toTextLines(noteBodyToDocument(note.content));
}

QString notePlainText(const Note& note)
{
    QStringList items{noteHeading(note), rule(), noteBodyText(note)};
    if (hasText(note.summary)) {
        // The empty string becomes a blank line between the parts once joinItems has ended it.
        items << QString() << QStringLiteral("AI Summary") << rule() << *note.summary;
    }
    if (hasText(note.transcript)) {
        items << QString() << QStringLiteral("Transcript") << rule() << *note.transcript;
    }
    return joinItems(items);
}

QString noteMarkdown(const Note& note)
{
    QStringList items{
        QStringLiteral("# ") + noteHeading(note), QString(),
        withoutFinalLineFeed(QuillDelta::toMarkdown(noteBodyToDocument(note.content)))};
    if (hasText(note.summary)) {
        items << QString() << QStringLiteral("## AI Summary") << QString() << *note.summary;
    }
    if (hasText(note.transcript)) {
        items << QString() << QStringLiteral("## Transcript") << QString() << *note.transcript;
    }
    return joinItems(items);
}

QString taskPlainText(const Task& task)
{
    QStringList items{task.title, rule(), taskMetaLine(task)};
    if (hasText(task.notes)) {
        items << QString() << QuillDelta::toPlainText(task.notes);
    }
    return joinItems(items);
}

QString taskMarkdown(const Task& task)
{
    QStringList items{QStringLiteral("# ") + task.title, QString(),
                      QStringLiteral("**") + taskMetaLine(task) + QStringLiteral("**")};
    if (hasText(task.notes)) {
        items << QString() << QuillDelta::toMarkdown(task.notes);
    }
    return joinItems(items);
}

} // namespace ketravo::exporttext
