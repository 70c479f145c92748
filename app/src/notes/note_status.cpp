/*
 * Turns the server's status text into the enum by searching a fixed table from the top, with draft
 * as the answer when no entry matches.
 */
#include "notes/note_status.h"

#include <QLatin1StringView>
#include <array>
#include <utility>

namespace ketravo {

NoteStatus noteStatusFromWire(const QString& wire)
{
    static constexpr std::array<std::pair<const char*, NoteStatus>, 6> known{{
        {"pending_transcription", NoteStatus::pendingTranscription},
        {"transcribing", NoteStatus::transcribing},
        {"pending_summary", NoteStatus::pendingSummary},
        {"summarizing", NoteStatus::summarizing},
        {"ready", NoteStatus::ready},
        {"error", NoteStatus::error},
    }};
    for (const auto& [text, status] : known) {
        if (wire == QLatin1StringView(text)) {
            return status;
        }
    }
    // An empty or null text ends up here too, and so does "Ready", since case counts.
    return NoteStatus::draft;
}

} // namespace ketravo
