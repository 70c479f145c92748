/*
 * Parses just enough PDF syntax to find objects by number and read their dictionaries and streams.
 * The constructor starts from the offset at the file's end, reads the cross-reference table into
 * _offsets and cuts out the trailer. Objects are later reached through _objectBody, which compares
 * the header found in the file with that table. The free helpers work on a position in the bytes:
 * tokenAt and numberAt move the caller's position forward, while the skipping and searching ones
 * return a new one.
 */
#include "pdf_objects.h"

#include "export/export_error.h"

#include <algorithm>
#include <limits>

namespace ketravo {

namespace {

bool isWhitespace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// Ends a token even without white space: in "/Type/Font" the second slash closes the first name.
bool isDelimiter(char c)
{
    return isWhitespace(c) || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' ||
           c == '(' || c == ')' || c == '%';
}

qsizetype skipWhitespace(QByteArrayView data, qsizetype at)
{
    while (at < data.size() && isWhitespace(data[at])) {
        ++at;
    }
    return at;
}

// The token at `at` (after white space) and the position after it.
QByteArrayView tokenAt(QByteArrayView data, qsizetype& at)
{
    // An offset read from the file may lie past its end; clamped, it yields an empty token instead
    // of an invalid slice.
    at = skipWhitespace(data, std::min(at, data.size()));
    const qsizetype start = at;
    while (at < data.size() && !isDelimiter(data[at])) {
        ++at;
    }
    // Empty when a delimiter or the end of the data comes next; `at` then stays in front of the
    // delimiter.
    return data.sliced(start, at - start);
}

// Leaves `at` after the number. Empty, non-numeric and negative tokens all throw, so callers need
// no sign check before using the result as an offset or length.
qsizetype numberAt(QByteArrayView data, qsizetype& at)
{
    bool ok = false;
    const qsizetype number = tokenAt(data, at).toLongLong(&ok);
    if (!ok || number < 0) {
        throw ExportError("PDF: number expected");
    }
    return number;
}

// The bounds test comes first because sliced() must not be given a position past the end.
bool startsAt(QByteArrayView data, qsizetype at, QByteArrayView prefix)
{
    return at <= data.size() && data.sliced(at).startsWith(prefix);
}

// `at` must be on the opening parenthesis. In "(a\)b(c))" the escaped parenthesis is jumped over,
// the inner pair takes the depth to 2 and back to 1, and the last character ends the string, so
// the result is 9.
qsizetype skipLiteralString(QByteArrayView data, qsizetype at)
{
    int depth = 0;
    for (; at < data.size(); ++at) {
        if (data[at] == '\\') {
            ++at;
        } else if (data[at] == '(') {
            ++depth;
        } else if (data[at] == ')' && --depth == 0) {
            return at + 1;
        }
    }
    throw ExportError("PDF: unterminated string");
}

// The position after the dictionary that opens at `at`.
qsizetype dictionaryEnd(QByteArrayView data, qsizetype at)
{
    int depth = 0;
    while (at < data.size()) {
        // Double brackets are tested before single ones, or "<<" would be taken for the start of a
        // hexadecimal string.
        if (startsAt(data, at, "<<")) {
            ++depth;
            at += 2;
        } else if (startsAt(data, at, ">>")) {
            at += 2;
            if (--depth == 0) {
                return at;
            }
        } else if (data[at] == '(') {
            // Skipped whole, since text such as "(a >> b)" would otherwise close the dictionary.
            at = skipLiteralString(data, at);
        } else if (data[at] == '<') {
            // A hexadecimal string is skipped up to its own bracket. In "<</A<41>>>" the string
            // ends at position 8 and the dictionary at 10; without this step the ">>" at position
            // 7 would end it too early.
            const qsizetype close = data.indexOf('>', at);
            if (close < 0) {
                break;
            }
            at = close + 1;
        } else {
            ++at;
        }
    }
    throw ExportError("PDF: unterminated dictionary");
}

// The position of the value of `key` in the dictionary, or -1 when it has none.
qsizetype valueAt(QByteArrayView dictionary, QByteArrayView key)
{
    const QByteArray slashKey = '/' + key.toByteArray();
    for (qsizetype at = dictionary.indexOf(slashKey); at >= 0;
         at = dictionary.indexOf(slashKey, at + 1)) {
        const qsizetype end = at + slashKey.size();
        // The key has to end here, so that a search for "Length" passes over "/Length1" and goes
        // on.
        if (end == dictionary.size() || isDelimiter(dictionary[end])) {
            const qsizetype value = skipWhitespace(dictionary, end);
            return value < dictionary.size() ? value : -1;
        }
    }
    return -1;
}

} // namespace

PdfObjects::PdfObjects(const QByteArray& pdf)
    : _pdf(pdf)
{
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    // A file cut short lacks the closing marker and is refused before any offset is followed.
    if (startxref < 0 || !pdf.sliced(startxref).trimmed().endsWith("%%EOF")) {
        throw ExportError("PDF: no cross-reference offset at the end");
    }
    // 9 is the length of "startxref".
    qsizetype at = startxref + 9;
    _crossReference = numberAt(pdf, at);
    at = _crossReference;
    if (tokenAt(pdf, at) != "xref") {
        throw ExportError("PDF: no cross-reference table at its offset");
    }
    for (;;) {
        // Looks ahead on a copy: if the token is not "trailer", `at` still stands before the
        // numbers of the next subsection.
        qsizetype next = at;
        if (tokenAt(pdf, next) == "trailer") {
            at = next;
            break;
        }
        // A subsection opens with its first object number and its entry count: "4 3" is followed
        // by the entries of objects 4, 5 and 6.
        const qsizetype first = numberAt(pdf, at);
        const qsizetype count = numberAt(pdf, at);
        // Each entry takes several bytes, so a count above the file size cannot be true. The
        // second test keeps every object number within int for the cast below.
        if (count > pdf.size() || first > std::numeric_limits<int>::max() - count) {
            throw ExportError("PDF: damaged cross-reference table");
        }
        for (qsizetype object = first; object < first + count; ++object) {
            const qsizetype offset = numberAt(pdf, at);
            const qsizetype generation = numberAt(pdf, at);
            const QByteArrayView kind = tokenAt(pdf, at);
            if (kind == "n") {
                if (offset >= pdf.size()) {
                    throw ExportError("PDF: object offset past the end");
                }
                // Only entries in use are stored; a free one is read past, and asking for its
                // object later throws as missing.
                _offsets.insert(int(object), {offset, int(generation)});
            } else if (kind != "f") {
                throw ExportError("PDF: damaged cross-reference table");
            }
        }
    }
    at = skipWhitespace(pdf, at);
    if (!startsAt(pdf, at, "<<")) {
        throw ExportError("PDF: no trailer dictionary");
    }
    _trailer = pdf.sliced(at, dictionaryEnd(pdf, at) - at);
    // Entries of a further section would be left out of _offsets, so lookups could miss objects or
    // find outdated ones.
    if (valueAt(_trailer, "Prev") >= 0 || valueAt(_trailer, "XRefStm") >= 0) {
        throw ExportError("PDF: more than one cross-reference section");
    }
}

// Gives 0 for an object that is not in the table, where dictionary() and streamData() throw.
int PdfObjects::generation(int object) const
{
    return _offsets.value(object).generation;
}

QByteArray PdfObjects::dictionary(int object) const
{
    const qsizetype body = _objectBody(object);
    if (!startsAt(_pdf, body, "<<")) {
        return {};
    }
    return _pdf.sliced(body, dictionaryEnd(_pdf, body) - body);
}

QByteArray PdfObjects::streamData(int object) const
{
    const QByteArray header = dictionary(object);
    if (header.isEmpty() || valueAt(header, "Filter") >= 0) {
        throw ExportError("PDF: object " + std::to_string(object) + " is no plain stream");
    }
    // The dictionary was copied byte for byte from the object's body, so its size leads straight
    // to the word after it.
    qsizetype at = _objectBody(object) + header.size();
    if (tokenAt(_pdf, at) != "stream") {
        throw ExportError("PDF: object " + std::to_string(object) + " is no stream");
    }
    // Steps over exactly one line end, two bytes for CR LF and one otherwise. Skipping all white
    // space would swallow data that begins with such bytes.
    at += startsAt(_pdf, at, "\r\n") ? 2 : 1;
    const qsizetype length = _integer(header, "Length");
    if (at + length > _pdf.size()) {
        throw ExportError("PDF: stream " + std::to_string(object) + " runs past the end");
    }
    qsizetype end = at + length;
    // The end marker must follow the data, which catches a length that is wrong but still inside
    // the file.
    if (tokenAt(_pdf, end) != "endstream") {
        throw ExportError("PDF: stream " + std::to_string(object) + " has a wrong length");
    }
    return _pdf.sliced(at, length);
}

QByteArray PdfObjects::name(QByteArrayView dictionary, QByteArrayView key)
{
    qsizetype at = valueAt(dictionary, key);
    if (at < 0 || dictionary[at] != '/') {
        return {};
    }
    ++at;
    return tokenAt(dictionary, at).toByteArray();
}

// "12 0 R" and "[12 0 R]" both give 12, while "[12 0 R 15 0 R]" gives -1 because no bracket
// follows the first R. A plain number also gives -1, which _integer relies on.
int PdfObjects::reference(QByteArrayView dictionary, QByteArrayView key)
{
    qsizetype at = valueAt(dictionary, key);
    if (at < 0) {
        return -1;
    }
    const bool array = dictionary[at] == '[';
    at += array ? 1 : 0;
    bool ok = false;
    const int object = tokenAt(dictionary, at).toInt(&ok);
    const QByteArrayView generation = tokenAt(dictionary, at);
    const QByteArrayView r = tokenAt(dictionary, at);
    at = skipWhitespace(dictionary, at);
    if (!ok || generation.isEmpty() || r != "R" ||
        (array && (at == dictionary.size() || dictionary[at] != ']'))) {
        return -1;
    }
    return object;
}

// Returns the position of the object's content, after "obj". For object 7 of generation 0 the
// bytes at the stored offset must read "7 0 obj", so a shifted or damaged file is noticed here and
// not read as some other object.
qsizetype PdfObjects::_objectBody(int object) const
{
    const auto entry = _offsets.constFind(object);
    if (entry == _offsets.cend()) {
        throw ExportError("PDF: object " + std::to_string(object) + " is missing");
    }
    qsizetype at = entry->offset;
    bool numberOk = false;
    bool generationOk = false;
    const int number = tokenAt(_pdf, at).toInt(&numberOk);
    const int generation = tokenAt(_pdf, at).toInt(&generationOk);
    if (!numberOk || !generationOk || number != object || generation != entry->generation ||
        tokenAt(_pdf, at) != "obj") {
        throw ExportError("PDF: object " + std::to_string(object) + " is not at its offset");
    }
    return skipWhitespace(_pdf, at);
}

// The value may stand in the dictionary itself or in an object of its own, as a stream's length
// often does. One reference is followed; if that object does not hold a number, numberAt throws.
qsizetype PdfObjects::_integer(QByteArrayView dictionary, QByteArrayView key) const
{
    const int object = reference(dictionary, key);
    if (object >= 0) {
        qsizetype at = _objectBody(object);
        return numberAt(_pdf, at);
    }
    qsizetype at = valueAt(dictionary, key);
    if (at < 0) {
        throw ExportError("PDF: entry /" + key.toByteArray().toStdString() + " is missing");
    }
    return numberAt(dictionary, at);
}

} // namespace ketravo
