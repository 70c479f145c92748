#pragma once
// Rich text of the editor (a Delta document in JSON: the operations array, or an
// object holding it as `ops`) to plain text or Markdown. Text that is not a Delta
// document is plain text already and passes through unchanged.

#include "notes/delta_document.h"

#include <QString>
#include <optional>

namespace ketravo::QuillDelta {

QString toPlainText(const std::optional<QString>& content);
QString toMarkdown(const std::optional<QString>& content);
QString toMarkdown(const DeltaDocument& document);

// The document as text laid out the way it reads: one line per Delta line (so
// headings and paragraphs keep their own lines), list items after their marker
// ("- ", or "1. ", "2. " counting through the list) and indented two spaces per
// nesting level; styles and embedded items leave no trace. No final line feed.
QString toTextLines(const DeltaDocument& document);

} // namespace ketravo::QuillDelta
