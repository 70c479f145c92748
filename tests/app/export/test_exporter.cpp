// Sharing notes and tasks: the file handed to the share sheet, its name, place,
// permissions and contents, the removal of old exports, failures, and the PDF
// layout read back with poppler.

#include "await_task.h"
#include "export/export_error.h"
#include "export/exporter.h"
#include "pdf_probe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>
#include <sys/stat.h>

using namespace ketravo;

namespace {

// Stands in for the platform's share sheet: it keeps what the exporter hands over, so a test can
// look at the file on disk afterwards, and it fails on demand.
class RecordingShareSheet final : public ShareSheet
{
public:
    QCoro::Task<void> share(ShareRequest request) override
    {
        // Recorded before the throw, so a test can tell a sheet that failed from one that was
        // never reached.
        requests.push_back(request);
        if (failWith) {
            // Thrown inside a coroutine, so the exception is kept in the returned task and comes
            // out when the caller awaits it.
            throw std::runtime_error(failWith);
        }
        co_return;
    }

    std::vector<ShareRequest> requests;
    // Null means success. The text is not copied, so it has to outlive the sheet's use of it; a
    // string literal does.
    const char* failWith = nullptr;
};

// An empty optional gives an untitled note. The remaining fields are fixed, and the layout test
// relies on them: the body words and the time, expected in the PDF as "2026-05-06 07:08".
Note note(std::optional<QString> title)
{
    Note note;
    note.id = QStringLiteral("n1");
    note.title = std::move(title);
    note.content = QStringLiteral("<p>Body words</p>");
    note.updatedAt = QDateTime(QDate(2026, 5, 6), QTime(7, 8));
    return note;
}

// A file that cannot be opened and an empty one both give an empty array, so a check for size
// above zero covers both cases.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The permission bits, as the kernel checks them for other users.
int modeOf(const QString& path)
{
    // The struct keyword is needed because stat is also the name of the function called below.
    struct stat status
    {
    };
    // The mask drops the file type and keeps the permission, set-id and sticky bits: a directory's
    // 040700 becomes 0700. A failed stat gives -1, which equals none of the expected modes.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777)
                                                                     : -1;
}

// The lines of a text with their layout spaces and blank lines gone.
QStringList trimmedLines(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        if (!line.trimmed().isEmpty()) {
            // Runs of spaces inside the line shrink to one as well, so "1.    alpha item" compares
            // equal to "1. alpha item".
            lines << line.simplified();
        }
    }
    return lines;
}

// pdftotext may drop the spaces around the slash of the small counter.
bool hasCounter(const QString& pageText, int page, int pages)
{
    // For page 1 of 31 the pattern accepts "1 / 31" and "1/31". The word boundaries keep it from
    // matching inside "11/31" or "1/310".
    return pageText.contains(
        QRegularExpression(QStringLiteral("\\b%1\\s*/\\s*%2\\b").arg(page).arg(pages)));
}

// Numbers run from 1 and each line carries its own, so a lost, repeated or moved line can be
// named. There is no line break after the last line, and zero lines give an empty string.
QString transcriptOf(int lines)
{
    QStringList text;
    for (int i = 1; i <= lines; ++i) {
        text << QStringLiteral("Line %1: the quick brown fox jumps over the lazy dog").arg(i);
    }
    return text.join(u'\n');
}

} // namespace

class TestExporter : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row. The directory is shared by
    // all of them, so files from earlier tests are still there; only the sheet starts afresh.
    void init()
    {
        QVERIFY(_directory.isValid());
        // The assignment clears both the requests and failWith, so a failure set up by one test
        // does not reach the next.
        _sheet = RecordingShareSheet();
    }

    void sharesOneFile_data()
    {
        // Each value streamed into a row must have exactly its column's type, which is why the
        // rows spell out std::optional<QString>.
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<ExportFormat>("format");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("mimeType");
        // The colon, slash and question mark vanish without a replacement and the space stays, so
        // the title cannot add a path component.
        QTest::newRow("titled pdf") << std::optional<QString>("Q3: plan/review?")
                                    << ExportFormat::pdf << "Q3 planreview.pdf"
                                    << "application/pdf";
        // A missing title gives "Note", a different fallback from the one for a title that exists
        // but leaves nothing usable.
        QTest::newRow("untitled markdown")
            << std::optional<QString>() << ExportFormat::markdown << "Note.md"
            << "text/markdown";
        // No letter of this title is ASCII, so nothing is left of it and the name falls back to
        // "export".
        QTest::newRow("non-ASCII title as text")
            << std::optional<QString>(QString::fromUtf8("Σημειώσεις")) << ExportFormat::plainText
            << "export.txt"
            << "text/plain";
    }

    void sharesOneFile()
    {
        QFETCH(std::optional<QString>, title);
        QFETCH(ExportFormat, format);
        QFETCH(QString, fileName);
        QFETCH(QString, mimeType);
        // Nothing has created this directory when the first row runs, so the exporter has to make
        // it.
        const QString root = _directory.filePath(QStringLiteral("exports"));
        Exporter exporter(_sheet, root);
        test::awaitTask(exporter.shareNote(note(title), format));
        QCOMPARE(_sheet.requests.size(), size_t(1));
        const ShareRequest& request = _sheet.requests.front();
        QCOMPARE(request.mimeType, mimeType);
        // The subject is the cleaned file name with its suffix, not the note's title.
        QCOMPARE(request.subject, fileName);
        const QFileInfo file(request.filePath);
        QCOMPARE(file.fileName(), fileName);
        // A directory of its own, inside the exports directory.
        QCOMPARE(QFileInfo(file.absolutePath()).absolutePath(), QFileInfo(root).absoluteFilePath());
        // The modes are compared exactly: the root, the export's own directory and the file are
        // each open to their owner alone.
        QCOMPARE(modeOf(root), 0700);
        QCOMPARE(modeOf(file.absolutePath()), 0700);
        QCOMPARE(modeOf(request.filePath), 0600);
        QVERIFY(readFile(request.filePath).size() > 0);
    }

    // Two exports under one name neither clash nor overwrite each other, and
    // a file left in the way by someone else cannot block an export.
    void eachExportHasItsOwnFile()
    {
        const QString root = _directory.filePath(QStringLiteral("exports"));
        Exporter exporter(_sheet, root);
        // Sits directly in the exports directory under the very name the task's export will get.
        // Constructing the QFile does not touch the disk yet.
        QFile blocker(QDir(root).filePath(QStringLiteral("Ship.md")));
        // The directory has to exist before the file can be created in it, so mkpath comes first;
        // it also succeeds when the directory is already there.
        QVERIFY(QDir().mkpath(root) && blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Task task;
        // The check mark is dropped from the file name, and the space before it too, giving
        // "Ship.md". The heading inside the file keeps both.
        task.title = QString::fromUtf8("Ship ✓");
        task.priorityLabel = QStringLiteral("P1");
        task.status = QStringLiteral("open");
        task.notes = QStringLiteral("first");
        test::awaitTask(exporter.shareTask(task, ExportFormat::markdown));
        task.notes = QStringLiteral("second");
        test::awaitTask(exporter.shareTask(task, ExportFormat::markdown));
        QCOMPARE(_sheet.requests.size(), size_t(2));
        const QString first = _sheet.requests[0].filePath;
        const QString second = _sheet.requests[1].filePath;
        QVERIFY(first != second);
        QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("Ship.md"));
        const QString text = QString::fromUtf8(readFile(second));
        QVERIFY(text.startsWith(QString::fromUtf8("# Ship ✓\n")));
        QVERIFY(text.contains(QStringLiteral("second")));
        // The first file is read only after the second export, so an overwrite would show here.
        QVERIFY(QString::fromUtf8(readFile(first)).contains(QStringLiteral("first")));
    }

    void exportsOlderThanADayAreRemovedAtStart()
    {
        const QString root = _directory.filePath(QStringLiteral("exports"));
        {
            Exporter exporter(_sheet, root);
            test::awaitTask(exporter.shareNote(note({}), ExportFormat::plainText));
        }
        const QString exported = _sheet.requests.back().filePath;
        const QString strayFile = QDir(root).filePath(QStringLiteral("stray.txt"));
        QFile stray(strayFile);
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();
        // Taken after both files were written, so the two clocks below place them about 23 and 25
        // hours in the past, on either side of the 24-hour limit.
        const QDateTime now = QDateTime::currentDateTimeUtc();

        // The constructor alone does the removal, so the object is not used further. The third
        // argument replaces the clock, which spares the test from changing file times.
        const Exporter withinADay(_sheet, root, [now] { return now.addSecs(23 * 3600); });
        QVERIFY(QFile::exists(exported));
        QVERIFY(QFile::exists(strayFile));

        const Exporter afterADay(_sheet, root, [now] { return now.addSecs(25 * 3600); });
        // The export's own directory has to go, not just the file in it. A loose file in the root
        // goes too, while the root itself stays.
        QVERIFY(!QFileInfo::exists(QFileInfo(exported).absolutePath()));
        QVERIFY(!QFile::exists(strayFile));
        QVERIFY(QFileInfo(root).isDir());
    }

    void failuresPropagate()
    {
        // A regular file stands where a parent directory is needed, so creating the exports
        // directory below it must fail.
        const QString notADirectory = _directory.filePath(QStringLiteral("file"));
        QFile file(notADirectory);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        Exporter blocked(_sheet, notADirectory + QStringLiteral("/exports"));
        QVERIFY_THROWS_EXCEPTION(
            ExportError, test::awaitTask(blocked.shareNote(note({}), ExportFormat::markdown)));
        // The error came before the hand-over: the sheet got no request for a file that could not
        // be written.
        QVERIFY(_sheet.requests.empty());

        // This time the directory is usable, so the export is written and the failure comes from
        // the sheet itself. Its exception has to reach whoever awaits shareNote.
        _sheet.failWith = "sheet closed";
        Exporter exporter(_sheet, _directory.path());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::awaitTask(exporter.shareNote(
                                                         note({}), ExportFormat::plainText)));
    }

    // The body keeps its lines in the PDF: heading, paragraph and list items
    // each on a line of their own, the items numbered.
    void notePdfKeepsTheBodyLines()
    {
        Note n = note(QStringLiteral("Plan"));
        n.content = QStringLiteral("<h2>Agenda</h2><p>Discuss the budget</p>"
                                   "<ol><li>alpha item</li><li>beta item</li></ol>");
        const QStringList lines = trimmedLines(_exportPdf(n).pageTexts.front());
        const QStringList body{QStringLiteral("Agenda"), QStringLiteral("Discuss the budget"),
                               QStringLiteral("1. alpha item"), QStringLiteral("2. beta item")};
        // Compares whole lines, so "Agenda" inside a longer line would not count as the heading.
        const qsizetype at = lines.indexOf(body.front());
        QVERIFY2(at >= 0, qPrintable(lines.join(u'\n')));
        // The four lines must follow each other directly: a merged, split or additional line
        // between them makes the slice differ.
        QCOMPARE(lines.mid(at, body.size()), body);
    }

    void notePdfLayout()
    {
        // About 30 pages of transcript.
        const int lineCount = 1600;
        Note n = note(QStringLiteral("Weekly sync"));
        n.summary = QStringLiteral("Agreed on the plan.");
        n.transcript = transcriptOf(lineCount);
        const test::PdfFacts pdf = _exportPdf(n);
        // In points, at 72 to the inch: 8.5 by 11 inches, US Letter.
        QCOMPARE(pdf.pageSize, QSizeF(612, 792));
        QVERIFY2(pdf.pages >= 30, qPrintable(QString::number(pdf.pages)));
        // One text per page; the loop below indexes pageTexts by page number and depends on this.
        QCOMPARE(pdf.pageTexts.size(), qsizetype(pdf.pages));
        for (int page = 0; page < pdf.pages; ++page) {
            const QString text = pdf.pageTexts[page];
            QVERIFY2(text.contains(QStringLiteral("Ketravo")), qPrintable(text.left(200)));
            // The loop counts from 0 and the printed counter from 1.
            QVERIFY2(hasCounter(text, page + 1, pdf.pages), qPrintable(text.left(200)));
        }
        const QString first = pdf.pageTexts.front();
        for (const char* expected : {"Weekly sync", "2026-05-06 07:08", "Body words", "AI Summary",
                                     "Agreed on the plan.", "Transcript"}) {
            QVERIFY2(first.contains(QLatin1String(expected)), expected);
        }
        // Every transcript line survives the page breaks, once and in order.
        const QString all = pdf.pageTexts.join(u'\n');
        qsizetype from = 0;
        for (int line = 1; line <= lineCount; ++line) {
            const QString wanted = QStringLiteral("Line %1: the quick").arg(line);
            const qsizetype at = all.indexOf(wanted, from);
            QVERIFY2(at >= 0, qPrintable(wanted));
            // Counted over the whole text, as the search from the last match would not notice a
            // copy further back or further on.
            QCOMPARE(all.count(wanted), qsizetype(1));
            // The next search starts after this match, so a line placed before its predecessor is
            // not found and fails the check.
            from = at + wanted.size();
        }
    }

    void taskPdfLayout()
    {
        Task task;
        task.title = QStringLiteral("Renew passport");
        task.priorityLabel = QStringLiteral("P2");
        task.status = QStringLiteral("completed");
        task.dueDate = QDateTime(QDate(2026, 7, 1), QTime(0, 0));
        // In a raw string the \n stays a backslash and an n, which JSON reads as a line break. The
        // PDF must show the inserted text.
        task.notes = QStringLiteral(R"({"ops":[{"insert":"Bring photos\n"}]})");
        Exporter exporter(_sheet, _directory.path());
        test::awaitTask(exporter.shareTask(task, ExportFormat::pdf));
        const test::PdfFacts pdf = test::probePdf(_sheet.requests.back().filePath);
        QCOMPARE(pdf.pages, 1);
        const QString text = pdf.pageTexts.front();
        QVERIFY2(hasCounter(text, 1, 1), qPrintable(text));
        for (const char* expected : {"Ketravo", "Renew passport", "Notes", "Bring photos"}) {
            // The brackets matter: without them expected + u'\n' would move the char pointer on by
            // ten instead of joining text.
            QVERIFY2(text.contains(QLatin1String(expected)), qPrintable(expected + (u'\n' + text)));
        }
        // The status is shown capitalised and the due time is left out. Either spacing around the
        // dots passes, since text extraction may shrink double spaces.
        QVERIFY(text.contains(QString::fromUtf8("P2  ·  Due 2026-07-01  ·  Completed")) ||
                text.contains(QString::fromUtf8("P2 · Due 2026-07-01 · Completed")));
    }

    // Scripts Helvetica lacks come out through fallback fonts as real text,
    // emoji beyond the BMP included: several, repeated, in the bold title, and
    // on a later page.
    void pdfTextInOtherScripts()
    {
        const QString words = QString::fromUtf8("会议记录 مرحبا بالعالم Привет Γειά ☺ 😀 🎉 party 😀 "
                                                "👍🏽 🦊");
        const QString lastLine = QString::fromUtf8("Launch 🚀 then 😀 and 🎉");
        Note n = note(QString::fromUtf8("Scripts 🎉"));
        n.content = QStringLiteral("<p>") + words + QStringLiteral("</p>");
        // Eighty lines are enough to push the last one to the second page, where its emoji are
        // checked separately.
        n.transcript = transcriptOf(80) + u'\n' + lastLine;
        const test::PdfFacts pdf = _exportPdf(n);
        QCOMPARE(pdf.pages, 2);
        // Arabic may come back in its shaped presentation forms.
        const QString text = pdf.pageTexts.front().normalized(QString::NormalizationForm_KC);
        for (const QString& word : {QString::fromUtf8("Scripts 🎉"), QString::fromUtf8("会议记录"),
                                    QString::fromUtf8("Привет"), QString::fromUtf8("Γειά"),
                                    QString::fromUtf8("☺ 😀 🎉 party 😀 👍🏽 🦊")}) {
            QVERIFY2(text.contains(word), qPrintable(word + u'\n' + text));
        }
        // pdftotext may give right-to-left words in visual order.
        const QString arabic = QString::fromUtf8("مرحبا");
        QString reversed = arabic;
        // Reverses UTF-16 units, which works for these Arabic letters because each is a single
        // unit. It would tear the surrogate pairs of emoji apart.
        std::reverse(reversed.begin(), reversed.end());
        QVERIFY2(text.contains(arabic) || text.contains(reversed), qPrintable(text));
        QVERIFY2(pdf.pageTexts.back().contains(lastLine), qPrintable(pdf.pageTexts.back()));
        QVERIFY2(pdf.fonts.contains(QStringLiteral("Symbola")), qPrintable(pdf.fonts));
        QVERIFY2(!pdf.fonts.contains(QStringLiteral("Type 3")), qPrintable(pdf.fonts));
    }

private:
    // Exports straight into the temporary directory and reads back the file of the latest request,
    // so it also works after earlier exports in the same test.
    test::PdfFacts _exportPdf(const Note& n)
    {
        Exporter exporter(_sheet, _directory.path());
        test::awaitTask(exporter.shareNote(n, ExportFormat::pdf));
        return test::probePdf(_sheet.requests.back().filePath);
    }

    QTemporaryDir _directory;
    RecordingShareSheet _sheet;
};

// Creates a GUI application, which Qt's fonts need. The moc include after it is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestExporter)
#include "test_exporter.moc"
