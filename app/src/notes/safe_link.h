#pragma once
// The link targets a note may carry: web, mail and phone addresses, or targets
// relative to the page. Anything else (script, data and other schemes) is
// refused, both when a note body is read and when it is written.

#include <QString>
#include <optional>

namespace ketravo {

// The target trimmed, or nothing when it is empty or its scheme is not allowed.
std::optional<QString> safeLink(const QString& href);

} // namespace ketravo
