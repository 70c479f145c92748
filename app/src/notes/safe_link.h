#pragma once
// The addresses a note may carry: link targets that are web, mail and phone
// addresses, image sources that are web addresses, or either relative to the
// page. Anything else (script, data, file and other schemes) is refused, both
// when a note body is read and when it is written.
//
// A web image address is kept only as data: a note body comes from the server
// and may be anyone's, and loading its remote images would tell their host
// who read it and when. Whatever shows a note loads no remote image unasked.

#include <QString>
#include <optional>

namespace ketravo {

// The target trimmed, or nothing when it is empty or its scheme is not allowed.
std::optional<QString> safeLink(const QString& href);
// Likewise for an image source.
std::optional<QString> safeImageSource(const QString& source);

} // namespace ketravo
