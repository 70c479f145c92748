#pragma once
// Writes a Delta document as a note body (HTML) that htmlToDelta reads back to
// the same document. Lines become paragraphs (<p>), headers 1-6 (<h1>..<h6>),
// list items (<ol>/<ul> with <li data-list="...">, indented items in lists
// nested inside the item before them), blockquotes and code blocks (one <pre>
// per run of code lines, each line ended by a line feed). Inline attributes
// become <a href>, <strong>, <em>, <u>, <s> and <code>; images and dividers
// become <img> and <hr>, other embedded items and attributes are left out.
// Text is always escaped, spaces a browser would collapse are written as
// &nbsp;, and links and images keep only the addresses safe_link.h allows.

#include "notes/delta_document.h"

#include <QString>

namespace ketravo {

QString deltaToHtml(const DeltaDocument& document);

} // namespace ketravo
