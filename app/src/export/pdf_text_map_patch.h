#pragma once
// Completes the text maps (ToUnicode CMaps) of a PDF written by Qt's PDF
// engine, which map glyphs to characters of the Basic Multilingual Plane only,
// so that characters beyond it, emoji such as U+1F600, extract as text. An
// incremental update appended to the file redefines the map of every font
// that draws such a character: the engine's map plus one entry per glyph, in
// UTF-16 with a surrogate pair. Which glyph a character id stands for comes
// from PdfGlyphUse; before anything is written, the glyph count of every such
// font and each entry the engine wrote itself must agree with that record.

#include "export/pdf_glyph_use.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <vector>

namespace ketravo {

class PdfTextMapPatch
{
public:
    // `text`: everything that was drawn, for its characters beyond the BMP.
    PdfTextMapPatch(const std::vector<SubsetGlyphs>& subsets, const QString& text);

    // Whether any drawn glyph stands for a character beyond the BMP.
    bool isNeeded() const { return !_fonts.empty(); }

    // The PDF with the update, or unchanged when none is needed. Throws
    // ExportError when the PDF is not in the engine's form or disagrees with
    // the glyph record.
    QByteArray apply(const QByteArray& pdf) const;

private:
    struct FontAdditions
    {
        SubsetGlyphs subset;
        // Character id -> code point beyond the BMP.
        QMap<int, char32_t> characters;
    };

    std::vector<FontAdditions> _fonts;
};

} // namespace ketravo
