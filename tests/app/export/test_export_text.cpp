// The text side of exports: Delta to plain text and Markdown, file names, and
// the plain-text and Markdown layouts of notes and tasks.

#include "export/export_format.h"
#include "export/export_text.h"
#include "export/quill_delta.h"

#include <QTest>

using namespace ketravo;

namespace {

// The line under plain-text headings: forty em dashes.
const QString rule40 = QString(40, QChar(0x2014));

// For title, summary and transcript, std::nullopt and an empty string are different inputs; the
// layout tests use both.
Note noteWith(std::optional<QString> title, QString content, std::optional<QString> summary,
              std::optional<QString> transcript)
{
    Note note;
    note.id = QStringLiteral("n1");
    note.title = std::move(title);
    note.content = std::move(content);
    note.summary = std::move(summary);
    note.transcript = std::move(transcript);
    return note;
}

// The priority is fixed at P4, so every expected meta line begins with it.
Task taskWith(QString title, QString status, std::optional<QDateTime> due,
              std::optional<QString> notes)
{
    Task task;
    task.id = QStringLiteral("t1");
    task.title = std::move(title);
    task.priorityLabel = QStringLiteral("P4");
    task.status = std::move(status);
    task.dueDate = std::move(due);
    task.notes = std::move(notes);
    return task;
}

} // namespace

// Most tests are pairs of a data function and a check with the same name, so a new case usually
// needs just one more row. They share nothing but the time zone, which is set once at the start.
class TestExportText : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the other test functions and their data functions, so the zone is
    // in place before any of them builds a local date. In this notation the sign is reversed: -12
    // means ahead of UTC.
    void initTestCase()
    {
        // Twelve hours east of UTC: local midnight falls on the day before in UTC.
        qputenv("TZ", "XST-12");
    }

    // The extension includes its dot, so a base name and an extension can simply be joined.
    void formats()
    {
        QCOMPARE(allExportFormats.size(), size_t(3));
        QCOMPARE(allExportFormats[0], ExportFormat::pdf);
        QCOMPARE(exportFormatLabel(ExportFormat::plainText), QStringLiteral("Plain text"));
        QCOMPARE(exportFormatMimeType(ExportFormat::markdown), QStringLiteral("text/markdown"));
        QCOMPARE(exportFormatExtension(ExportFormat::pdf), QStringLiteral(".pdf"));
    }

    // Content that is not a Delta document must come back unchanged; content that is one gives its
    // inserted text alone.
    void plainText_data()
    {
        QTest::addColumn<std::optional<QString>>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << std::optional<QString>() << "";
        // Present but empty, as opposed to the absent value above; both give an empty text.
        QTest::newRow("empty") << std::optional<QString>(QString()) << "";
        QTest::newRow("plain text passes") << std::optional<QString>("buy milk") << "buy milk";
        // An object counts as a Delta only with its list of ops, so this valid JSON remains the
        // text that was written.
        QTest::newRow("json that is not a delta")
            << std::optional<QString>(R"({"a":1})") << R"({"a":1})";
        QTest::newRow("broken json") << std::optional<QString>("[{\"insert\":") << "[{\"insert\":";
        // The embed adds nothing, and "a" and "b\n" join directly. The closing line break is kept
        // here.
        QTest::newRow("bare array")
            << std::optional<QString>(
                   R"([{"insert":"a"},{"insert":{"image":"x"}},{"insert":"b\n"}])")
            << "ab\n";
        // An entry that is not an object, here the 7, is skipped without the rest of the document
        // being rejected.
        QTest::newRow("ops object")
            << std::optional<QString>(R"({"ops":[{"insert":"a"},7,{"insert":"b\n"}]})") << "ab\n";
        // An empty array is a Delta without content, so the result is empty and not the two
        // brackets.
        QTest::newRow("empty ops") << std::optional<QString>("[]") << "";
    }

    void plainText()
    {
        QFETCH(std::optional<QString>, content);
        QFETCH(QString, expected);
        QCOMPARE(QuillDelta::toPlainText(content), expected);
    }

    // In a Delta, the format of a line is an attribute of the line break that ends it, which is
    // why most cases put "\n" in an operation of its own.
    void markdown_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain text passes") << "a *b*"
                                           << "a *b*";
        QTest::newRow("header 2") << R"([{"insert":"T"},{"insert":"\n","attributes":{"header":2}}])"
                                  << "## T\n";
        // Markdown has six heading levels, so a level of 7 has no mark and the line stays plain.
        QTest::newRow("header 7 is plain") << R"([{"insert":"T\n","attributes":{"header":7}}])"
                                           << "T\n";
        // The level has to be a number; the string "2" does not count as one.
        QTest::newRow("header as text is plain")
            << R"([{"insert":"T"},{"insert":"\n","attributes":{"header":"2"}}])"
            << "T\n";
        // Every item is written as "1."; Markdown renderers number the list themselves.
        // toTextLines below does count.
        QTest::newRow("ordered items all 1")
            << R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},)"
               R"({"insert":"b"},{"insert":"\n","attributes":{"list":"ordered"}}])"
            << "1. a\n1. b\n";
        // A code line is marked by four leading spaces, not by a fence.
        QTest::newRow("bullet, quote, code")
            << R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"bullet"}},)"
               R"({"insert":"q"},{"insert":"\n","attributes":{"blockquote":true}},)"
               R"({"insert":"c"},{"insert":"\n","attributes":{"code-block":true}}])"
            << "- a\n> q\n    c\n";
        // Fixes how marks nest: bold and italic together give three asterisks, and bold goes
        // outside the code mark, since marks inside backticks would be shown literally.
        QTest::newRow("inline styles")
            << R"([{"insert":"bi","attributes":{"bold":true,"italic":true}},{"insert":" "},)"
               R"({"insert":"bc","attributes":{"bold":true,"code":true}},{"insert":" "},)"
               R"({"insert":"l","attributes":{"link":"https://x.test"}},{"insert":"\n"}])"
            << "***bi*** **`bc`** [l](https://x.test)\n";
        // The bold run crosses a line break, so each line opens and closes its own marks.
        QTest::newRow("styles per line")
            << R"([{"insert":"a\nb","attributes":{"bold":true}},{"insert":"\n"}])"
            << "**a**\n**b**\n";
        QTest::newRow("embeds leave no trace")
            << R"({"ops":[{"insert":"a"},{"insert":{"divider":true}},{"insert":"b\n"}]})"
            << "ab\n";
        // A last line without a line break is still written, and gets one.
        QTest::newRow("unterminated last line") << R"([{"insert":"a"}])"
                                                << "a\n";
        // Four line breaks at the end shrink to one, in contrast to toPlainText, which keeps the
        // closing break it finds.
        QTest::newRow("trailing blank lines trimmed") << R"([{"insert":"a\n\n\n\n"}])"
                                                      << "a\n";
        // Attributes of the wrong type are ignored while the text they came with is kept.
        QTest::newRow("attributes not an object")
            << R"([{"insert":"a","attributes":[1]},{"insert":"\n"}])"
            << "a\n";
        QTest::newRow("markdown not escaped") << R"([{"insert":"*x* #y\n"}])"
                                              << "*x* #y\n";
    }

    void markdown()
    {
        QFETCH(QString, content);
        QFETCH(QString, expected);
        QCOMPARE(QuillDelta::toMarkdown(content), expected);
    }

    // These cases differ from the Markdown ones in three ways: ordered items are counted, headings
    // and inline styles leave no mark, and the result has no line break at its end.
    void textLines_data()
    {
        QTest::addColumn<QString>("ops");
        QTest::addColumn<QString>("expected");
        // "Two steps:\nbuy" spans two lines. The list attribute on the next break applies only to
        // "buy", so "Two steps:" remains a paragraph.
        QTest::newRow("heading, paragraph, ordered list")
            << R"([{"insert":"Plan"},{"insert":"\n","attributes":{"header":1}},)"
               R"({"insert":"Two steps:\nbuy"},{"insert":"\n","attributes":{"list":"ordered"}},)"
               R"({"insert":"cook"},{"insert":"\n","attributes":{"list":"ordered"}}])"
            << "Plan\nTwo steps:\n1. buy\n2. cook";
        // Each level keeps its own count and indents by two spaces. The outer list goes on from 1
        // to 2 across the nested items, while z, which comes after b, starts again at 1.
        QTest::newRow("nested items indent and count on their own")
            << R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},)"
               R"({"insert":"x"},{"insert":"\n","attributes":{"list":"ordered","indent":1}},)"
               R"({"insert":"y"},{"insert":"\n","attributes":{"list":"bullet","indent":1}},)"
               R"({"insert":"b"},{"insert":"\n","attributes":{"list":"ordered"}},)"
               R"({"insert":"z"},{"insert":"\n","attributes":{"list":"ordered","indent":1}}])"
            << "1. a\n  1. x\n  - y\n2. b\n  1. z";
        // Here "p" ends the first list, so b is numbered 1 and not 2.
        QTest::newRow("a paragraph starts a new list")
            << R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},)"
               R"({"insert":"p\nb"},{"insert":"\n","attributes":{"list":"ordered"}}])"
            << "1. a\np\n1. b";
        // The image disappears from the end of the "bold" line. The divider is alone on its line,
        // so that line remains as the empty one between q and c.
        QTest::newRow("styles, quotes, code and embeds are plain")
            << R"([{"insert":"bold","attributes":{"bold":true}},{"insert":{"image":"i.png"}},)"
               R"({"insert":"\nq"},{"insert":"\n","attributes":{"blockquote":true}},)"
               R"({"insert":{"divider":true}},{"insert":"\nc"},)"
               R"({"insert":"\n","attributes":{"code-block":true}}])"
            << "bold\nq\n\nc";
        // Only the empty lines at the end go; the one between a and b belongs to the text.
        QTest::newRow("empty lines inside kept, at the end dropped")
            << R"([{"insert":"a\n\nb\n\n\n"}])"
            << "a\n\nb";
        QTest::newRow("unterminated last line") << R"([{"insert":"a"}])"
                                                << "a";
    }

    void textLines()
    {
        QFETCH(QString, ops);
        QFETCH(QString, expected);
        const auto document =
            DeltaDocument::fromJson(nlohmann::ordered_json::parse(ops.toStdString()));
        // Input that is not a Delta gives no document, so this has to be checked before it is
        // dereferenced.
        QVERIFY(document);
        QCOMPARE(QuillDelta::toTextLines(*document), expected);
    }

    // JSON nested too deep to be read safely is no Delta document: it stays the text it is.
    void deeplyNestedJson_data()
    {
        QTest::addColumn<QString>("content");
        // The first case is nothing but brackets. The second has the shape of a real Delta around
        // them, so the depth alone must be the reason to leave it as text.
        QTest::newRow("bare arrays") << QString(100000, u'[') + QString(100000, u']');
        QTest::newRow("inside an embed")
            << R"([{"insert":{"x":)" + QString(100000, u'[') + QString(100000, u']') + "}}]";
    }

    void deeplyNestedJson()
    {
        QFETCH(QString, content);
        // Both conversions must return the whole input, not an empty or shortened one.
        QCOMPARE(QuillDelta::toPlainText(content), content);
        QCOMPARE(QuillDelta::toMarkdown(content), content);
    }

    // Characters outside the permitted set are removed, not replaced, so the parts around them
    // move together.
    void safeFileName_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        QTest::newRow("colon slash question") << "Plan: Q3/Q4 review?"
                                              << "Plan Q3Q4 review";
        // Nothing is left once these letters are removed, and the fixed name "export" takes the
        // place of an empty one.
        QTest::newRow("only non-ASCII letters") << QString::fromUtf8("会议记录") << "export";
        // A run of spaces, tabs and line breaks becomes one space, and the ends are trimmed.
        QTest::newRow("white space runs") << "  a \t\n b  "
                                          << "a b";
        QTest::newRow("keeps _-.") << "v1.2_final-draft"
                                   << "v1.2_final-draft";
        // The dots are permitted and stay, but without the slashes the result is one plain name
        // with no folders in it.
        QTest::newRow("path traversal") << "../../etc/passwd"
                                        << "....etcpasswd";
        QTest::newRow("shell characters") << "a;rm -rf $(x)`y`|z"
                                          << "arm -rf xyz";
        // 60 characters is the limit for the base name; 70 are cut to exactly that.
        QTest::newRow("cut to 60") << QString(70, u'x') << QString(60, u'x');
    }

    void safeFileName()
    {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        QCOMPARE(exporttext::safeFileName(base), expected);
    }

    // A missing title and one of spaces alone both fall back to the kind of item. For a task,
    // whose title is not optional, the empty string does the same.
    void baseNames()
    {
        QCOMPARE(exporttext::noteBaseName(noteWith(std::nullopt, {}, {}, {})),
                 QStringLiteral("Note"));
        QCOMPARE(exporttext::noteBaseName(noteWith(QStringLiteral("  "), {}, {}, {})),
                 QStringLiteral("Note"));
        QCOMPARE(exporttext::noteBaseName(noteWith(QStringLiteral("Plan"), {}, {}, {})),
                 QStringLiteral("Plan"));
        QCOMPARE(exporttext::taskBaseName(taskWith({}, {}, {}, {})), QStringLiteral("Task"));
    }

    // The second case is midnight on 4 March, which in UTC is 12:00 on 3 March. The date has to be
    // converted back to local time before it is printed, or it would be a day early.
    void dates()
    {
        // The year is printed without padding, while month and day always have two digits.
        QCOMPARE(exporttext::dateOnly(QDateTime(QDate(987, 3, 4), QTime(23, 0))),
                 QStringLiteral("987-03-04"));
        // Dates come back from the store as UTC date-times of the same instant.
        QCOMPARE(exporttext::dateOnly(QDateTime(QDate(2026, 3, 4), QTime(0, 0)).toUTC()),
                 QStringLiteral("2026-03-04"));
        // The 59 seconds are cut off, not rounded up to 03:05.
        QCOMPARE(exporttext::stamp(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 59))),
                 QStringLiteral("2026-01-02 03:04"));
    }

    void metaLine_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<std::optional<QDateTime>>("due");
        QTest::addColumn<QString>("expected");
        // The separator is a middle dot with two spaces on either side.
        const QString dot = QStringLiteral("  \u00b7  ");
        QTest::newRow("archived with due date")
            << "archived" << std::optional<QDateTime>(QDateTime(QDate(2026, 2, 3), QTime(0, 0)))
            << "P4" + dot + "Due 2026-02-03" + dot + "Archived";
        // Without a due date its separator goes too, so no two dots stand side by side.
        QTest::newRow("completed")
            << "completed" << std::optional<QDateTime>() << "P4" + dot + "Completed";
        // A status other than the archived and completed ones above is shown as open, even one the
        // text does not know by name.
        QTest::newRow("anything else is open")
            << "in_progress" << std::optional<QDateTime>() << "P4" + dot + "Open";
    }

    void metaLine()
    {
        QFETCH(QString, status);
        QFETCH(std::optional<QDateTime>, due);
        QFETCH(QString, expected);
        QCOMPARE(exporttext::taskMetaLine(taskWith(QStringLiteral("T"), status, due, {})),
                 expected);
    }

    // Note content is given as HTML here, whereas the notes of a task in taskLayouts are a Delta
    // document. Each case is checked in both layouts.
    void noteLayouts_data()
    {
        QTest::addColumn<Note>("note");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("markdown");
        // In the layout a note without a title is "Untitled", though its file is named "Note". The
        // summary is present but empty, and gets no section.
        QTest::newRow("untitled, empty summary")
            << noteWith(std::nullopt, "<p>Hi <b>you</b></p>", QString(), std::nullopt)
            << "Untitled\n" + rule40 + "\nHi you\n"
            << "# Untitled\n\nHi **you**\n";
        // The same ordered list is counted in plain text (1, 2) and written as 1, 1 in Markdown.
        // The sections follow the content, separated by a blank line, with the summary before the
        // transcript.
        QTest::newRow("summary and transcript")
            << noteWith(QStringLiteral("Sync"), "<h2>Agenda</h2><ol><li>a</li><li>b</li></ol>",
                        QStringLiteral("Short."), QStringLiteral("A: hi\nB: bye"))
            << "Sync\n" + rule40 + "\nAgenda\n1. a\n2. b\n\nAI Summary\n" + rule40 +
                   "\nShort.\n\n" + "Transcript\n" + rule40 + "\nA: hi\nB: bye\n"
            << "# Sync\n\n## Agenda\n1. a\n1. b\n\n## AI Summary\n\nShort.\n\n## Transcript\n\n"
               "A: hi\nB: bye\n";
        // List items and the paragraphs around them follow each other without blank lines in both
        // layouts.
        QTest::newRow("paragraphs and bullets keep their lines")
            << noteWith(QStringLiteral("Trip"),
                        "<p>Pack:</p><ul><li>tent</li><li>map</li></ul><p>Leave <i>early</i>.</p>",
                        std::nullopt, std::nullopt)
            << "Trip\n" + rule40 + "\nPack:\n- tent\n- map\nLeave early.\n"
            << "# Trip\n\nPack:\n- tent\n- map\nLeave *early*.\n";
    }

    void noteLayouts()
    {
        QFETCH(Note, note);
        QFETCH(QString, plain);
        QFETCH(QString, markdown);
        QCOMPARE(exporttext::notePlainText(note), plain);
        QCOMPARE(exporttext::noteMarkdown(note), markdown);
    }

    void taskLayouts()
    {
        // The bullet shows up only in Markdown; in plain text the same line is just "check". The
        // notes bring their own line break and one more follows, hence the blank line at the end
        // of both.
        const Task task =
            taskWith(QStringLiteral("Ship"), QStringLiteral("open"), std::nullopt,
                     QStringLiteral(
                         R"([{"insert":"check"},{"insert":"\n","attributes":{"list":"bullet"}}])"));
        const QString meta = QStringLiteral("P4  \u00b7  Open");
        QCOMPARE(exporttext::taskPlainText(task),
                 "Ship\n" + rule40 + "\n" + meta + "\n\ncheck\n\n");
        QCOMPARE(exporttext::taskMarkdown(task), "# Ship\n\n**" + meta + "**\n\n- check\n\n");
        // Notes that are present but empty add nothing, so the text ends after the meta line with
        // a single line break.
        const Task bare =
            taskWith(QStringLiteral("Ship"), QStringLiteral("open"), std::nullopt, QString());
        QCOMPARE(exporttext::taskMarkdown(bare), "# Ship\n\n**" + meta + "**\n");
    }
};

// The tests need no GUI, so a core application is enough. The moc output is included below because
// the test class is defined in this source file.
QTEST_GUILESS_MAIN(TestExportText)
#include "test_export_text.moc"
