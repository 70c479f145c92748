#pragma once
// Note body conversions. The body is stored and exchanged as HTML; these build
// it from plain text or from the editor's Delta document, and give its words as
// one line of plain text and its rich text as a Delta document.

#include "notes/delta_document.h"

#include <QString>

namespace ketravo {

// One paragraph, the lines joined by <br/>, the text escaped; a text of white
// space only gives the empty body.
QString plainTextToNoteHtml(const QString& text);

// The document as HTML (deltaToHtml), trimmed; a document without words or
// embedded items gives the empty body.
QString documentToNoteHtml(const DeltaDocument& document);

// The words of the body: markup removed (script and style contents with it),
// character references decoded, blocks and line breaks separating words, every
// run of white space one space, both ends trimmed.
QString noteBodyToPlainText(const QString& html);

// No words and no embedded item (an image alone is not empty).
bool isNoteBodyEmpty(const QString& html);

// An empty body (no words, no embedded item) gives a new empty document (one line feed). When the
// HTML cannot be converted, the document holds the body, trimmed, as plain text.
DeltaDocument noteBodyToDocument(const QString& html);

} // namespace ketravo
