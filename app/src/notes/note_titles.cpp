/*
 * Decides whether a title counts as missing and picks the text to show, without changing the
 * stored title.
 */
#include "note_titles.h"

namespace ketravo {

bool isPlaceholderNoteTitle(const std::optional<QString>& title)
{
    if (!title) {
        return true;
    }
    // Trimmed and lowered first, so "  UNTITLED " matches and a title of spaces alone counts as
    // empty.
    const QString normalized = title->trimmed().toLower();
    return normalized.isEmpty() || normalized == u"untitled" || normalized == u"untitled note";
}

QString displayNoteTitle(const std::optional<QString>& title)
{
    return isPlaceholderNoteTitle(title) ? QStringLiteral("New Note") : title->trimmed();
}

} // namespace ketravo
