#pragma once
// The glyphs the page painter hands to Qt's PDF engine, per font face, in the
// order of their first use. The engine embeds every face as a subset whose
// glyphs it numbers in exactly that order, glyph 0 (.notdef) first, so this
// record tells which glyph each character id of a written PDF font draws —
// provided every glyph run drawn on the writer is recorded, in drawing order,
// and no text reaches the writer any other way.

#include <QByteArray>
#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <QSet>
#include <vector>

namespace ketravo {

struct SubsetGlyphs
{
    // The face's PostScript name as the engine writes it into /BaseFont.
    QByteArray postscriptName;
    QRawFont font;
    // Character id i of the PDF font draws glyphs[i] of the face.
    QList<quint32> glyphs{0};
};

class PdfGlyphUse
{
public:
    void record(const QGlyphRun& run);

    const std::vector<SubsetGlyphs>& subsets() const { return _subsets; }

private:
    struct Face
    {
        QRawFont font;
        std::size_t subset;
    };

    std::size_t _subsetOf(const QRawFont& font);

    // Raw fonts differ per size; the engine, like _subsets, keys by face.
    std::vector<Face> _faces;
    std::vector<SubsetGlyphs> _subsets;
    // Per subset, the glyphs it holds.
    std::vector<QSet<quint32>> _seen;
};

} // namespace ketravo
