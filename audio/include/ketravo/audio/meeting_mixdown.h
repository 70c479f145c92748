#pragma once

#include "ketravo/audio/sample_sink.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ketravo::audio {

/// The recorder's processing at stop, streamed so memory stays flat for meetings of hours:
/// both tracks load at 48 kHz mono, the echo delay is estimated on their first seconds, the
/// canceller cleans the microphone track, and the cleaned track plus the system track (unit
/// gain, aligned at their first samples, then one second of silence) form the mix. The result
/// is identical to processing the whole tracks at once, for any chunk size.

inline constexpr double meetingSampleRate = 48000.0;

struct MeetingTracks
{
    std::string microphone;
    std::string system;
};

struct MixStats
{
    std::size_t lag = 0;      ///< echo delay in samples at 48 kHz
    std::uint64_t frames = 0; ///< samples in the mix
};

/// Streams the cleaned microphone track to `cleaned` and the mix to `mix`.
MixStats renderMeetingMix(const MeetingTracks& tracks, SampleSink& cleaned, SampleSink& mix,
                          std::size_t chunkFrames = 4096);

struct MeetingFiles
{
    MeetingTracks tracks;
    std::string cleaned; ///< where the cleaned microphone track is written (WAV)
    std::string output;  ///< the .m4a to produce
};

struct MixdownResult
{
    std::size_t lag = 0;
    std::int64_t durationMs = 0; ///< length of the output audio
    std::uint64_t sizeBytes = 0; ///< the output file's size, 0 when it cannot be read
};

/// Writes the cleaned track and the AAC output. Input and cleaned files are left in place;
/// deleting them after success is the caller's step, and on failure they must stay.
MixdownResult mixdownMeeting(const MeetingFiles& files);

} // namespace ketravo::audio
