#pragma once
// Converts a note body (HTML) into a Delta document. Reads paragraphs, line
// breaks, headers 1-6, bold, italic, underline, strike, inline code, links,
// ordered and bullet lists (nested ones indented), blockquotes, code blocks,
// images and rules; unknown tags keep their text. White space collapses as a
// browser shows it, except inside code blocks. Links keep only web, mail and
// phone targets (or relative ones), as the editor itself does, and images only
// web or relative sources (safe_link.h).

#include "notes/delta_document.h"

#include <QString>
#include <optional>

namespace ketravo {

// Nothing when the parser gives up; the result always ends with a line feed.
std::optional<DeltaDocument> htmlToDelta(const QString& html);

} // namespace ketravo
