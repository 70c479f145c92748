#pragma once
// A paginated PDF of text blocks on US Letter pages (612 x 792 pt, 48 pt
// margins), every page headed by the wordmark and an "n / N" page counter. Text
// stays real text: the fonts are embedded, with fallback fonts for the scripts
// Helvetica lacks. Characters beyond the BMP (emoji) get their text through
// PdfTextMapPatch; should that fail, the PDF is kept without it and a warning
// logged, as only their extraction suffers. Needs a QGuiApplication (fonts).

#include <QByteArray>
#include <QColor>
#include <QString>
#include <vector>

namespace ketravo {

struct PdfBlock
{
    QString text;
    qreal pointSize = 12;
    bool bold = false;
    QColor color = QColor(0x21, 0x21, 0x21);
    qreal spaceBefore = 0;
    qreal spaceAfter = 0;
};

// The PDF bytes of the blocks, laid out top to bottom; `title` goes into the
// document's metadata. Throws ExportError when the writer fails.
QByteArray renderPdfPages(const std::vector<PdfBlock>& blocks, const QString& title);

} // namespace ketravo
