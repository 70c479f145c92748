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

} // namespace ketravo::QuillDelta
