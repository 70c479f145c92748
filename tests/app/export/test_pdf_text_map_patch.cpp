// Completing the text maps of PDFs from Qt's PDF engine for characters beyond
// the BMP: the patched file reads back, a document without such characters
// stays as it is, and a glyph record or file that disagrees is refused with an
// error instead of mislabelling glyphs.

#include "export/export_error.h"
#include "export/pdf_glyph_use.h"
#include "export/pdf_text_map_patch.h"
#include "pdf_probe.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <functional>

using namespace ketravo;

namespace {

// The bytes and the glyph record come from the same drawing and only make sense together; the
// refusal tests change one of them and leave the other alone.
struct DrawnPdf
{
    QByteArray bytes;
    std::vector<SubsetGlyphs> subsets;
};

// One line in Symbola only, so that one font draws letters, a BMP symbol and
// emoji, recorded the way the page painter records its glyph runs.
DrawnPdf drawnPdf(const QString& text)
{
    DrawnPdf drawn;
    QBuffer buffer(&drawn.bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one painter unit is one point.
    writer.setResolution(72);
    QFont font(QStringLiteral("Symbola"));
    font.setPointSize(14);
    QTextLayout layout(text, font, &writer);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Only this one line is laid out and drawn, so the text must fit the width; anything past it
    // would be missing from the PDF.
    line.setLineWidth(400);
    layout.endLayout();
    QPainter painter(&writer);
    PdfGlyphUse glyphUse;
    // The runs are recorded in the order they are drawn, because glyph ids follow first use: in
    // "Go ☺" G gets 1, o 2, the space 3 and ☺ 4.
    for (const QGlyphRun& run : line.glyphRuns()) {
        painter.drawGlyphRun(QPointF(20, 20), run);
        glyphUse.record(run);
    }
    // Ending the painter completes the document, so the bytes are whole before they are returned.
    painter.end();
    drawn.subsets = glyphUse.subsets();
    return drawn;
}

// Both ☺ and 😀 appear twice, so repeated glyphs have to share one id. ☺ lies inside the BMP, the
// other two symbols outside it.
const QString emojiText = QString::fromUtf8("Go ☺ 😀 🎉 ☺ 😀");

using Damage = std::function<void(QByteArray&)>;
using RecordChange = std::function<void(QList<quint32>&)>;

} // namespace

// Lets the functions be used as data columns. The macro has to stand at global scope, outside the
// namespace above.
Q_DECLARE_METATYPE(Damage)
Q_DECLARE_METATYPE(RecordChange)

class TestPdfTextMapPatch : public QObject
{
    Q_OBJECT

private slots:
    void emojiExtractAndTheFileOnlyGrows()
    {
        const DrawnPdf drawn = drawnPdf(emojiText);
        const PdfTextMapPatch patch(drawn.subsets, emojiText);
        QVERIFY(patch.isNeeded());
        const QByteArray patched = patch.apply(drawn.bytes);
        // The original bytes stay as an unchanged prefix and the corrections follow them, as PDF's
        // incremental updates allow.
        QVERIFY(patched.startsWith(drawn.bytes));
        const test::PdfFacts pdf = test::probePdf(_write(patched));
        QVERIFY2(pdf.pageTexts.front().contains(emojiText), qPrintable(pdf.pageTexts.front()));
    }

    void documentWithoutEmojiStaysAsItIs()
    {
        // ☺ is U+263A, which fits in one UTF-16 unit, so the text map needs no completing.
        const QString text = QString::fromUtf8("Go ☺");
        const DrawnPdf drawn = drawnPdf(text);
        const PdfTextMapPatch patch(drawn.subsets, text);
        QVERIFY(!patch.isNeeded());
        QCOMPARE(patch.apply(drawn.bytes), drawn.bytes);
    }

    void refusesRecordThatDisagrees_data()
    {
        // Each change works on a list indexed by glyph id, with entry 0 before G: swapping entries
        // 4 and 5 exchanges ☺ and the first emoji.
        QTest::addColumn<RecordChange>("change");
        // Ids 1-4 are G, o, space and ☺, 5 and 6 the two emoji.
        QTest::newRow("emoji swapped with a BMP glyph")
            << RecordChange([](QList<quint32>& glyphs) { std::swap(glyphs[4], glyphs[5]); });
        // Removes G, so each later glyph moves down one id and the list is one entry short.
        QTest::newRow("glyph missing")
            << RecordChange([](QList<quint32>& glyphs) { glyphs.removeAt(1); });
        QTest::newRow("glyph too many")
            << RecordChange([](QList<quint32>& glyphs) { glyphs.append(glyphs[1] + 1); });
    }

    void refusesRecordThatDisagrees()
    {
        QFETCH(RecordChange, change);
        DrawnPdf drawn = drawnPdf(emojiText);
        // One font means one subset, so the change below is sure to hit the list with the emoji.
        QCOMPARE(drawn.subsets.size(), size_t(1));
        change(drawn.subsets.front().glyphs);
        const PdfTextMapPatch patch(drawn.subsets, emojiText);
        // Only apply is inside the check: the patch is built from the wrong record without
        // complaint and the disagreement surfaces when it meets the file.
        QVERIFY_THROWS_EXCEPTION(ExportError, patch.apply(drawn.bytes));
    }

    void refusesDamagedFile_data()
    {
        QTest::addColumn<Damage>("damage");
        QTest::newRow("empty") << Damage([](QByteArray& pdf) { pdf.clear(); });
        // Cuts off the last third, and the trailer with it.
        QTest::newRow("truncated") << Damage([](QByteArray& pdf) { pdf.chop(pdf.size() / 3); });
        // Five bytes inserted after the first line leave the offsets in the cross-reference table
        // five too small.
        QTest::newRow("offsets shifted")
            << Damage([](QByteArray& pdf) { pdf.insert(pdf.indexOf('\n') + 1, "junk "); });
        QTest::newRow("cross-reference offset past the end") << Damage([](QByteArray& pdf) {
            // "startxref" and its line break take 10 bytes, so this is the first digit of the
            // offset. With 9999 in front, 12345 would become 999912345.
            const qsizetype number = pdf.lastIndexOf("startxref") + 10;
            pdf.insert(number, "9999");
        });
        QTest::newRow("text map of wrong length") << Damage([](QByteArray& pdf) {
            const qsizetype map = pdf.indexOf("/CIDInit");
            // Goes back from the map's content to its stream dictionary. The searched text is 11
            // bytes long, so the 9 lands before the first digit and a length of 512 would read
            // 9512.
            pdf.insert(pdf.lastIndexOf("<< /Length ", map) + 11, "9");
        });
        // The new name is as long as the old one, so all offsets stay right and only the name
        // disagrees with the record.
        QTest::newRow("font renamed") << Damage(
            [](QByteArray& pdf) { pdf.replace("/BaseFont /Symbola", "/BaseFont /Symbolb"); });
    }

    void refusesDamagedFile()
    {
        QFETCH(Damage, damage);
        const DrawnPdf drawn = drawnPdf(emojiText);
        QByteArray damaged = drawn.bytes;
        damage(damaged);
        const PdfTextMapPatch patch(drawn.subsets, emojiText);
        QVERIFY_THROWS_EXCEPTION(ExportError, patch.apply(damaged));
    }

private:
    // Each call overwrites the same file. It ends with qFatal because QVERIFY returns without a
    // value and cannot be used in a function that returns one.
    QString _write(const QByteArray& bytes)
    {
        const QString path = _directory.filePath(QStringLiteral("patched.pdf"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

    QTemporaryDir _directory;
};

QTEST_MAIN(TestPdfTextMapPatch)
#include "test_pdf_text_map_patch.moc"
