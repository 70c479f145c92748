#pragma once
// Titles of notes that have none of their own: a missing title, or one of the
// stand-ins older clients saved ("Untitled", "Untitled note"), is a
// placeholder, shown as "New Note".

#include <QString>
#include <optional>

namespace ketravo {

bool isPlaceholderNoteTitle(const std::optional<QString>& title);

// "New Note" for a placeholder, else the title trimmed.
QString displayNoteTitle(const std::optional<QString>& title);

} // namespace ketravo
