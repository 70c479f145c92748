#pragma once
// Helpers for a note's timed transcript: reading the cues stored in the note
// row, grouping them into speaker turns, writing an offset as a clock time, and
// choosing how the transcript is shown.

#include "notes/transcript_cue.h"

#include <QString>
#include <optional>
#include <vector>

namespace ketravo {

// Consecutive cues of one speaker; never empty.
struct SpeakerTurn
{
    std::optional<QString> speaker;
    std::vector<TranscriptCue> cues;

    friend bool operator==(const SpeakerTurn&, const SpeakerTurn&) = default;
};

enum class TranscriptRenderMode
{
    // Cues with the audio player.
    playable,
    // Cues without playback.
    cuesWithoutAudio,
    // The plain transcript: there are no cues.
    flatNoCues,
    // The plain transcript: the recording is not kept.
    flatNoPlaybackUi,
};

// The stored JSON array of cues. Anything unreadable (not JSON, not an array,
// or any object in it that is not a complete cue) gives no cues at all;
// elements that are not objects are skipped.
std::vector<TranscriptCue> decodeCuesJson(const QString& text);

// Adjacent cues with the same speaker (both absent counts as the same) form
// one turn; a speaker who comes back later starts a new turn.
std::vector<SpeakerTurn> groupBySpeaker(const std::vector<TranscriptCue>& cues);

// "m:ss" below an hour, "h:mm:ss" from an hour on; negative offsets count as 0.
QString formatCueOffset(qint64 ms);

TranscriptRenderMode transcriptRenderMode(bool audioRetentionEnabled,
                                          const std::vector<TranscriptCue>& cues,
                                          bool transcriptCuesPlayable);

} // namespace ketravo
