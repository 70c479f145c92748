#pragma once
// Bounds how deep a note body can make the HTML parser nest. A standard HTML
// tree builder does work in proportion to the depth of its open elements, and
// re-opens every unclosed inline format at each new paragraph, for every tag
// it reads: a small body of deeply nested blocks, or of unclosed <font>s each
// followed by a <p>, takes seconds and gigabytes to parse.
//
// A single pass over the tags follows the elements the parser will hold open
// (implied ends of paragraphs, list items, table cells and headings included,
// and erring towards more depth where the rules get intricate) and leaves out
// each start tag that would open an element past maxHtmlNesting levels, or an
// inline format past maxOpenHtmlFormats unclosed ones (of formats alike in tag
// and attributes, as in the parser, only the last three count). Text, end tags
// and everything else pass unchanged, so such a body keeps all its words and
// only loses the markup that went too deep.

#include <QByteArray>

namespace ketravo {

constexpr int maxHtmlNesting = 256;
constexpr int maxOpenHtmlFormats = 16;

// The UTF-8 body with the start tags past the limits left out.
QByteArray limitHtmlNesting(const QByteArray& html);

} // namespace ketravo
