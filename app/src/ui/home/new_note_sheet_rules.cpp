/*
 * Computes the sheet's height and decides whether typed text becomes a note on closing, from the
 * arguments alone.
 */
#include "ui/home/new_note_sheet_rules.h"

#include <algorithm>

namespace ketravo {

double newNoteSheetHeight(double windowHeight, double topInset, double keyboardHeight)
{
    constexpr double minimum = 280;
    // With window 800, inset 24 and keyboard 400, room is 368 and caps the wanted 440; with
    // keyboard 300, room is 468 and 440 stands.
    const double room = std::max(minimum, windowHeight - topInset - keyboardHeight - 8);
    return std::min(std::max(windowHeight * 0.55, minimum), room);
}

std::optional<SheetTextNote> newNoteOnClose(bool recordingRunningOrSeen, const QString& title,
                                            const QString& body)
{
    if (recordingRunningOrSeen) {
        return std::nullopt;
    }
    const QString trimmedTitle = title.trimmed();
    // Only the title is trimmed, so a body of spaces still makes a note.
    if (trimmedTitle.isEmpty() && body.isEmpty()) {
        return std::nullopt;
    }
    return SheetTextNote{trimmedTitle, body};
}

} // namespace ketravo
