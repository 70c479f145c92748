#include "pdf_pages.h"

#include "export/export_error.h"
#include "export/export_log.h"
#include "export/pdf_glyph_use.h"
#include "export/pdf_text_map_patch.h"

#include <QBuffer>
#include <QDebug>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QTextOption>
#include <memory>

namespace ketravo {

namespace {

constexpr qreal margin = 48;
constexpr qreal pageWidth = 612;
constexpr qreal pageHeight = 792;
constexpr qreal contentWidth = pageWidth - 2 * margin;
constexpr qreal contentHeight = pageHeight - 2 * margin;
constexpr qreal headerGap = 18;

const QColor wordmarkDark(0x21, 0x21, 0x21);
const QColor wordmarkAccent(0x3f, 0x51, 0xb5);
const QColor counterGrey(0x75, 0x75, 0x75);

// Helvetica by metrics; Qt falls back per script (CJK, Arabic) from there. The
// system fallback prefers colour emoji, which the PDF engine cannot embed as
// text, so an outline emoji font is named explicitly.
QFont pdfFont(qreal pointSize, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("Helvetica"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("Symbola")});
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

struct PlacedLine
{
    const QTextLayout* layout;
    int line;
    int page;
    qreal y;
    QColor color;
};

class Paginator
{
public:
    explicit Paginator(qreal top)
        : _top(top)
        , _y(top)
    {}

    // Space past the page's end is simply dropped by the next line's page break.
    void space(qreal points) { _y += points; }

    void addParagraph(const QString& text, const PdfBlock& block, QPaintDevice* device)
    {
        auto layout =
            std::make_unique<QTextLayout>(text, pdfFont(block.pointSize, block.bold), device);
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(contentWidth);
            if (_y + line.height() > contentHeight && _y > _top) {
                _newPage();
            }
            _lines.push_back({layout.get(), line.lineNumber(), _page, _y, block.color});
            _y += line.height();
        }
        layout->endLayout();
        _layouts.push_back(std::move(layout));
    }

    const std::vector<PlacedLine>& lines() const { return _lines; }
    int pageCount() const { return _page + 1; }

private:
    void _newPage()
    {
        ++_page;
        _y = _top;
    }

    qreal _top;
    qreal _y;
    int _page = 0;
    std::vector<std::unique_ptr<QTextLayout>> _layouts;
    std::vector<PlacedLine> _lines;
};

// Draws text as the glyph runs of its layout and records every glyph handed to
// the PDF engine, so that the written fonts' glyph order is known.
class RecordingTextPainter
{
public:
    explicit RecordingTextPainter(QPainter& painter)
        : _painter(painter)
    {}

    void drawLine(const QTextLine& line, QPointF topLeft)
    {
        for (const QGlyphRun& run : line.glyphRuns()) {
            _painter.drawGlyphRun(topLeft, run);
            _glyphUse.record(run);
        }
    }

    // One line of text in the painter's font, its baseline at `origin`.
    void drawText(QPointF origin, const QString& text)
    {
        QTextLayout layout(text, _painter.font(), _painter.device());
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        drawLine(line, origin - QPointF(0, line.ascent()));
    }

    const PdfGlyphUse& glyphUse() const { return _glyphUse; }

private:
    QPainter& _painter;
    PdfGlyphUse _glyphUse;
};

void paintHeader(QPainter& painter, RecordingTextPainter& text, int page, int pageCount,
                 qreal baseline)
{
    const QFont wordmark = pdfFont(12, true);
    painter.setFont(wordmark);
    const QString first = QStringLiteral("Ke");
    const QString second = QStringLiteral("travo");
    painter.setPen(wordmarkDark);
    text.drawText(QPointF(0, baseline), first);
    painter.setPen(wordmarkAccent);
    text.drawText(
        QPointF(QFontMetricsF(wordmark, painter.device()).horizontalAdvance(first), baseline),
        second);

    const QFont counterFont = pdfFont(9, false);
    const QString counter =
        QString::number(page + 1) + QStringLiteral(" / ") + QString::number(pageCount);
    painter.setFont(counterFont);
    painter.setPen(counterGrey);
    const qreal width = QFontMetricsF(counterFont, painter.device()).horizontalAdvance(counter);
    text.drawText(QPointF(contentWidth - width, baseline), counter);
}

// Qt's PDF engine maps glyphs to characters of the BMP only; the patch adds
// the others. Should it fail, the document is still whole, only such
// characters do not extract as text.
QByteArray withTextBeyondBmp(const QByteArray& pdf, const PdfGlyphUse& glyphUse,
                             const std::vector<PdfBlock>& blocks)
{
    QString text;
    for (const PdfBlock& block : blocks) {
        text += block.text;
    }
    const PdfTextMapPatch patch(glyphUse.subsets(), text);
    if (!patch.isNeeded()) {
        return pdf;
    }
    try {
        return patch.apply(pdf);
    } catch (const ExportError& error) {
        qCWarning(pdfExportLog).noquote()
            << QStringLiteral("[PdfExport] emoji left without text: ") +
                   QString::fromUtf8(error.what());
        return pdf;
    }
}

} // namespace

QByteArray renderPdfPages(const std::vector<PdfBlock>& blocks, const QString& title)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // One device unit per point keeps every measure below in points.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                     QMarginsF(margin, margin, margin, margin),
                                     QPageLayout::Point));
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Ketravo"));

    const QFontMetricsF headerMetrics(pdfFont(12, true), &writer);
    const qreal headerBaseline = headerMetrics.ascent();
    Paginator paginator(headerMetrics.height() + headerGap);
    for (const PdfBlock& block : blocks) {
        paginator.space(block.spaceBefore);
        for (const QString& paragraph : block.text.split(u'\n')) {
            paginator.addParagraph(paragraph, block, &writer);
        }
        paginator.space(block.spaceAfter);
    }

    QPainter painter;
    if (!painter.begin(&writer)) {
        throw ExportError("could not start the PDF writer");
    }
    RecordingTextPainter text(painter);
    int page = 0;
    paintHeader(painter, text, page, paginator.pageCount(), headerBaseline);
    for (const PlacedLine& placed : paginator.lines()) {
        while (placed.page > page) {
            writer.newPage();
            paintHeader(painter, text, ++page, paginator.pageCount(), headerBaseline);
        }
        painter.setPen(placed.color);
        text.drawLine(placed.layout->lineAt(placed.line), QPointF(0, placed.y));
    }
    painter.end();
    return withTextBeyondBmp(bytes, text.glyphUse(), blocks);
}

} // namespace ketravo
