#pragma once
// Reads a PDF back with poppler's command-line tools: page count and size from
// pdfinfo, the text of every page from pdftotext. A tool's failure or any
// complaint on its stderr throws.

#include <QSizeF>
#include <QString>
#include <QStringList>

namespace ketravo::test {

struct PdfFacts
{
    int pages = 0;
    QSizeF pageSize;
    // One entry per page, as pdftotext lays it out.
    QStringList pageTexts;
    // pdffonts' listing of the embedded fonts.
    QString fonts;
};

PdfFacts probePdf(const QString& path);

} // namespace ketravo::test
