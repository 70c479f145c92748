/*
 * Adds the missing text entries for characters beyond the BMP to a finished PDF. The constructor
 * works out, for each font subset, which character ids draw such characters. apply() then finds
 * those fonts in the PDF by PostScript name, parses their text maps with CMapEntries and checks
 * them against the glyph record. The completed maps are collected first and appended only after
 * every font has passed, so a throw never leaves a half-patched result. The original bytes stay in
 * front untouched, which keeps their offsets valid.
 */
#include "pdf_text_map_patch.h"

#include "export/export_error.h"
#include "export/pdf_objects.h"

#include <QSet>
#include <algorithm>
#include <bit>

namespace ketravo {

namespace {

// Character id -> text, as a ToUnicode CMap's bfchar and bfrange sections
// give them.
class CMapEntries
{
public:
    explicit CMapEntries(QByteArrayView cmap)
        : _tokens(tokens(cmap))
    {
        for (qsizetype at = 0; at < _tokens.size(); ++at) {
            if (_tokens[at] == "beginbfchar") {
                // The readers return the index of the section's end token, and the loop's own
                // increment then steps past it.
                at = _readChars(at + 1);
            } else if (_tokens[at] == "beginbfrange") {
                at = _readRanges(at + 1);
            }
        }
    }

    const QMap<int, QString>& entries() const { return _entries; }

private:
    // Splits the map into views of the caller's bytes, so the tokens are valid only while those
    // bytes live unchanged. Brackets and hex strings need no white space around them:
    // "<0003><0041>" gives two tokens.
    static QList<QByteArrayView> tokens(QByteArrayView cmap)
    {
        QList<QByteArrayView> tokens;
        qsizetype at = 0;
        while (at < cmap.size()) {
            const char c = cmap[at];
            qsizetype end = at + 1;
            if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                at = end;
                continue;
            }
            if (c == '<' && end < cmap.size() && cmap[end] == '<') {
                end = at + 2;
            } else if (c == '<') {
                // indexOf answers -1 when no '>' follows, so an end of 0 means the string is never
                // closed.
                end = cmap.indexOf('>', at) + 1;
                if (end == 0) {
                    throw ExportError("PDF: unterminated string in a text map");
                }
            } else if (c != '[' && c != ']') {
                while (end < cmap.size() && !QByteArrayView(" \n\r\t[]<").contains(cmap[end])) {
                    ++end;
                }
            }
            tokens.append(cmap.sliced(at, end - at));
            at = end;
        }
        return tokens;
    }

    static QByteArrayView hexDigits(QByteArrayView token)
    {
        if (token.size() < 3 || !token.startsWith('<') || !token.endsWith('>') || token == "<<") {
            throw ExportError("PDF: text map entry expected");
        }
        return token.sliced(1, token.size() - 2);
    }

    // The limit of 0xFFFF keeps ids within two bytes. It also makes the casts to int lossless and
    // stops the range loops from wrapping around.
    static quint32 code(QByteArrayView token)
    {
        bool ok = false;
        const quint32 value = hexDigits(token).toUInt(&ok, 16);
        if (!ok || value > 0xFFFF) {
            throw ExportError("PDF: bad character code in a text map");
        }
        return value;
    }

    // Reads the hex digits as big-endian UTF-16 and adds `increment` to the last unit, as a range
    // counts up. <0041> with increment 2 gives "C", and <D83DDE00> with 1 gives U+1F601.
    static QString text(QByteArrayView token, int increment = 0)
    {
        const QByteArray bytes = QByteArray::fromHex(hexDigits(token).toByteArray());
        if (bytes.isEmpty() || bytes.size() % 2 != 0) {
            throw ExportError("PDF: bad text in a text map");
        }
        QString text;
        for (qsizetype i = 0; i < bytes.size(); i += 2) {
            text.append(QChar(char16_t(quint8(bytes[i]) << 8 | quint8(bytes[i + 1]))));
        }
        text.back() = QChar(char16_t(text.back().unicode() + increment));
        return text;
    }

    // Every read of a section goes through here, so a section without its end token throws instead
    // of running past the list.
    QByteArrayView _token(qsizetype at) const
    {
        if (at >= _tokens.size()) {
            throw ExportError("PDF: text map ends early");
        }
        return _tokens[at];
    }

    qsizetype _readChars(qsizetype at)
    {
        for (; _token(at) != "endbfchar"; at += 2) {
            _entries.insert(int(code(_token(at))), text(_token(at + 1)));
        }
        return at;
    }

    // A range is first id, last id and either one text that counts up or an array with one text
    // per id. <0005> <0007> <0041> maps 5, 6 and 7 to A, B and C, while <0005> <0006> [<0041>
    // <0061>] maps 5 to A and 6 to a.
    qsizetype _readRanges(qsizetype at)
    {
        while (_token(at) != "endbfrange") {
            const quint32 first = code(_token(at));
            const quint32 last = code(_token(at + 1));
            at += 2;
            if (_token(at) == "[") {
                // `at` stands on the opening bracket, hence the increment before each read; the
                // closing bracket must follow the last id's text directly.
                for (quint32 id = first; id <= last; ++id) {
                    _entries.insert(int(id), text(_token(++at)));
                }
                if (_token(++at) != "]") {
                    throw ExportError("PDF: bad range in a text map");
                }
            } else {
                for (quint32 id = first; id <= last; ++id) {
                    _entries.insert(int(id), text(_token(at), int(id - first)));
                }
            }
            ++at;
        }
        return at;
    }

    QList<QByteArrayView> _tokens;
    QMap<int, QString> _entries;
};

// Answers 0, the glyph of missing characters, unless the text maps to exactly one glyph. Callers
// take 0 as "not in this font".
quint32 glyphOf(const QRawFont& font, const QString& character)
{
    const QList<quint32> glyphs = font.glyphIndexesForString(character);
    return glyphs.size() == 1 ? glyphs.front() : 0;
}

QByteArray hex16(uint value)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(4, '0');
}

// bfchar sections of at most 100 entries, the limit of the CMap format.
QByteArray bfcharSections(const QMap<int, char32_t>& characters)
{
    QByteArray sections;
    auto entry = characters.cbegin();
    while (entry != characters.cend()) {
        const qsizetype count = std::min<qsizetype>(100, std::distance(entry, characters.cend()));
        sections += QByteArray::number(count) + " beginbfchar\n";
        for (qsizetype i = 0; i < count; ++i, ++entry) {
            const char32_t character = entry.value();
            const QString utf16 = QString::fromUcs4(&character, 1);
            // Id 12 with U+1F600 becomes "<000C> <D83DDE00>": hex16 pads each unit to four digits,
            // and the surrogate pair is written as two units.
            sections += '<' + hex16(uint(entry.key())) + "> <";
            for (const QChar unit : utf16) {
                sections += hex16(unit.unicode());
            }
            sections += ">\n";
        }
        sections += "endbfchar\n";
    }
    return sections;
}

// The name is the only link between a subset and its PDF object, so none or several of that name
// is an error rather than a guess.
int fontNamed(const QMultiHash<QByteArray, int>& type0Fonts, const QByteArray& name)
{
    const QList<int> fonts = type0Fonts.values(name);
    if (fonts.size() != 1) {
        throw ExportError("PDF: " + std::to_string(fonts.size()) + " fonts named " +
                          name.toStdString());
    }
    return fonts.front();
}

// Follows the Type0 font to its descendant, descriptor and CIDSet, where each set bit marks one
// character id present in the subset. A byte of 0xE0 thus counts as three glyphs.
qsizetype glyphCount(const PdfObjects& objects, int font)
{
    const int cidFont = PdfObjects::reference(objects.dictionary(font), "DescendantFonts");
    const int descriptor = PdfObjects::reference(objects.dictionary(cidFont), "FontDescriptor");
    const int cidSet = PdfObjects::reference(objects.dictionary(descriptor), "CIDSet");
    qsizetype count = 0;
    for (const char byte : objects.streamData(cidSet)) {
        count += std::popcount(quint8(byte));
    }
    return count;
}

// The engine's own entries must name the glyphs the record has at their ids.
void checkAgainstRecord(const QMap<int, QString>& entries, const SubsetGlyphs& subset)
{
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
        // Id 0 is the glyph for missing characters and has no text to compare.
        if (entry.key() == 0) {
            continue;
        }
        // The bound is tested first, as the second half indexes the glyph list with the same id.
        if (entry.key() >= subset.glyphs.size() ||
            glyphOf(subset.font, entry.value()) != subset.glyphs[entry.key()]) {
            throw ExportError("PDF: the text map of " + subset.postscriptName.toStdString() +
                              " disagrees with the drawn glyphs at id " +
                              std::to_string(entry.key()));
        }
    }
}

// The trailer must end in its closing ">>", which is cut off and put back after /Prev. Through
// /Prev a reader finds the objects that are not redefined. The other keys carry over unchanged,
// and /Size still fits because no new object numbers are added.
QByteArray trailerWithPrevious(const PdfObjects& objects)
{
    QByteArray trailer = objects.trailer();
    trailer.chop(2);
    return trailer.trimmed() + "\n/Prev " + QByteArray::number(objects.crossReferenceOffset()) +
           "\n>>";
}

} // namespace

PdfTextMapPatch::PdfTextMapPatch(const std::vector<SubsetGlyphs>& subsets, const QString& text)
{
    QSet<char32_t> distinct;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i].isHighSurrogate() && text[i + 1].isLowSurrogate()) {
            distinct.insert(QChar::surrogateToUcs4(text[i], text[i + 1]));
            // Skips the low half of the pair just read. Unpaired surrogates are passed over.
            ++i;
        }
    }
    if (distinct.isEmpty()) {
        return;
    }
    QList<char32_t> beyondBmp(distinct.cbegin(), distinct.cend());
    // The set has no defined order. Sorting makes the lowest code point win when several
    // characters share a glyph, so the same input gives the same map.
    std::sort(beyondBmp.begin(), beyondBmp.end());
    for (const SubsetGlyphs& subset : subsets) {
        QHash<quint32, char32_t> characterOfGlyph;
        for (const char32_t character : beyondBmp) {
            const quint32 glyph = glyphOf(subset.font, QString::fromUcs4(&character, 1));
            if (glyph != 0 && !characterOfGlyph.contains(glyph)) {
                characterOfGlyph.insert(glyph, character);
            }
        }
        FontAdditions additions{subset, {}};
        // A character id is the index into the subset's glyph list; id 0 is left out as the
        // missing-character glyph.
        for (qsizetype id = 1; id < subset.glyphs.size(); ++id) {
            const auto character = characterOfGlyph.constFind(subset.glyphs[id]);
            if (character != characterOfGlyph.cend()) {
                additions.characters.insert(int(id), *character);
            }
        }
        if (!additions.characters.isEmpty()) {
            _fonts.push_back(std::move(additions));
        }
    }
}

QByteArray PdfTextMapPatch::apply(const QByteArray& pdf) const
{
    if (_fonts.empty()) {
        return pdf;
    }
    const PdfObjects objects(pdf);
    QMultiHash<QByteArray, int> type0Fonts;
    for (const int object : objects.objectNumbers()) {
        const QByteArray dictionary = objects.dictionary(object);
        if (PdfObjects::name(dictionary, "Subtype") == "Type0") {
            type0Fonts.insert(PdfObjects::name(dictionary, "BaseFont"), object);
        }
    }

    QMap<int, QByteArray> maps;
    for (const FontAdditions& font : _fonts) {
        const int object = fontNamed(type0Fonts, font.subset.postscriptName);
        if (glyphCount(objects, object) != font.subset.glyphs.size()) {
            throw ExportError("PDF: the glyph count of " +
                              font.subset.postscriptName.toStdString() +
                              " differs from the drawn glyphs");
        }
        const int toUnicode = PdfObjects::reference(objects.dictionary(object), "ToUnicode");
        QByteArray cmap = objects.streamData(toUnicode);
        // The entries are copied out of the temporary, which matters because its tokens point into
        // `cmap`, and that is changed below.
        const QMap<int, QString> entries = CMapEntries(cmap).entries();
        checkAgainstRecord(entries, font.subset);
        // Only ids without an entry are added. Where the engine wrote one, its text stands and no
        // id is mapped twice.
        QMap<int, char32_t> missing = font.characters;
        for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
            missing.remove(entry.key());
        }
        if (missing.isEmpty()) {
            continue;
        }
        // The new sections have to come before the closing "endcmap" to be part of the map.
        const qsizetype end = cmap.lastIndexOf("endcmap");
        if (end < 0) {
            throw ExportError("PDF: a text map without its end");
        }
        maps.insert(toUnicode, cmap.insert(end, bfcharSections(missing)));
    }

    if (maps.isEmpty()) {
        return pdf;
    }
    QByteArray patched = pdf;
    if (!patched.endsWith('\n')) {
        patched += '\n';
    }
    QMap<int, qsizetype> offsets;
    for (auto map = maps.cbegin(); map != maps.cend(); ++map) {
        // The offset is taken before the object is appended, so it points at the object's first
        // digit.
        offsets.insert(map.key(), patched.size());
        // Reusing the number and generation lets the font's existing reference lead to the new
        // stream. It is written without a filter, and /Length leaves out the line feed before
        // "endstream".
        patched += QByteArray::number(map.key()) + ' ' +
                   QByteArray::number(objects.generation(map.key())) + " obj\n<< /Length " +
                   QByteArray::number(map->size()) + " >>\nstream\n" + *map +
                   "\nendstream\nendobj\n";
    }
    const qsizetype crossReference = patched.size();
    patched += "xref\n";
    // Each object gets a subsection of its own, as the numbers need not be consecutive. An entry
    // must be exactly 20 bytes: ten digits, a space, five digits and the four characters " n \n".
    // Offset 48213 becomes "0000048213".
    for (auto object = offsets.cbegin(); object != offsets.cend(); ++object) {
        patched += QByteArray::number(object.key()) + " 1\n" +
                   QByteArray::number(*object).rightJustified(10, '0') + ' ' +
                   QByteArray::number(objects.generation(object.key())).rightJustified(5, '0') +
                   " n \n";
    }
    patched += "trailer\n" + trailerWithPrevious(objects) + "\nstartxref\n" +
               QByteArray::number(crossReference) + "\n%%EOF\n";
    return patched;
}

} // namespace ketravo
