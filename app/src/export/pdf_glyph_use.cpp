/*
 * Collects the glyphs of drawn text per font face, without repeats. record finds the run's subset
 * through _subsetOf and appends the glyphs not seen there before. _subsets and _seen grow together
 * and share one index, and _faces maps each raw font met so far to such an index.
 */
#include "pdf_glyph_use.h"

#include <QtEndian>

namespace ketravo {

namespace {

// The caller makes sure that two bytes are left at `at`; nothing is checked here.
quint16 readUInt16(const QByteArray& table, qsizetype at)
{
    return qFromBigEndian<quint16>(table.constData() + at);
}

// Entry 6 of the font's name table, the Windows Unicode record before the
// Macintosh Roman one, spaces replaced by underscores as the engine does.
QByteArray postscriptNameOf(const QRawFont& font)
{
    const QByteArray table = font.fontTable("name");
    if (table.size() < 6) {
        return {};
    }
    const quint16 count = readUInt16(table, 2);
    const quint16 storage = readUInt16(table, 4);
    QByteArray macName;
    for (quint16 i = 0; i < count && 6 + 12 * (i + 1) <= table.size(); ++i) {
        // The header takes 6 bytes and a record 12, so record 2 starts at byte 30. The loop
        // condition keeps whole records inside the table even when `count` is too high.
        const qsizetype record = 6 + 12 * i;
        const quint16 platform = readUInt16(table, record);
        const quint16 nameId = readUInt16(table, record + 6);
        const quint16 length = readUInt16(table, record + 8);
        const qsizetype start = qsizetype(storage) + readUInt16(table, record + 10);
        if (nameId != 6 || start + length > table.size()) {
            continue;
        }
        const QByteArray bytes = table.mid(start, length);
        if (platform == 3) {
            QString name;
            for (qsizetype unit = 0; unit + 1 < bytes.size(); unit += 2) {
                name.append(QChar(readUInt16(bytes, unit)));
            }
            return name.toLatin1().replace(' ', '_');
        }
        if (platform == 1 && macName.isEmpty()) {
            macName = bytes;
        }
    }
    return macName.replace(' ', '_');
}

} // namespace

void PdfGlyphUse::record(const QGlyphRun& run)
{
    // _subsetOf may grow both vectors, so it returns an index, and the references are taken only
    // afterwards.
    const std::size_t index = _subsetOf(run.rawFont());
    SubsetGlyphs& subset = _subsets[index];
    QSet<quint32>& seen = _seen[index];
    for (const quint32 glyph : run.glyphIndexes()) {
        if (!seen.contains(glyph)) {
            seen.insert(glyph);
            subset.glyphs.append(glyph);
        }
    }
}

std::size_t PdfGlyphUse::_subsetOf(const QRawFont& font)
{
    for (const Face& face : _faces) {
        if (face.font == font) {
            return face.subset;
        }
    }
    const QByteArray name = postscriptNameOf(font);
    std::size_t subset = 0;
    // One face at two sizes gives two raw fonts with the same PostScript name, which have to share
    // a subset.
    while (subset < _subsets.size() && _subsets[subset].postscriptName != name) {
        ++subset;
    }
    if (subset == _subsets.size()) {
        _subsets.push_back({name, font});
        // SubsetGlyphs starts its list with glyph 0, so that glyph counts as seen from the outset
        // and is not appended twice.
        _seen.push_back({0});
    }
    _faces.push_back({font, subset});
    return subset;
}

} // namespace ketravo
