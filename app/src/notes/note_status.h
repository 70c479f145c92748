#pragma once
// The processing status of a note, read from the wire text the server sends
// (and the notes table keeps): an uploaded recording moves through
// transcription and summary to ready, or ends in error. Any text the client
// does not know, "draft" included, reads as draft.

#include <QString>

namespace ketravo {

enum class NoteStatus
{
    draft,
    pendingTranscription,
    transcribing,
    pendingSummary,
    summarizing,
    ready,
    error,
};

// Exact, case-sensitive comparison with the wire texts.
NoteStatus noteStatusFromWire(const QString& wire);

} // namespace ketravo
