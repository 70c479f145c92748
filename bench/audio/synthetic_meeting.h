#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The benchmarks' synthetic meeting at 48 kHz: white-noise played audio; the microphone hears it
// through a 20 ms decaying impulse response delayed 7 ms, plus band-limited near-end bursts and
// low noise. The signal is periodic (the echo wraps around), so a segment can be repeated into
// a meeting of any length.
namespace ketravo::bench {

inline constexpr double meetingRate = 48000.0;
inline constexpr std::size_t echoLag = 336; // 7 ms

struct SyntheticMeeting
{
    std::vector<float> played;
    std::vector<float> microphone;
    std::vector<float> echo;  ///< the echo part of the microphone signal alone
    std::vector<bool> speech; ///< samples with near-end bursts
};

SyntheticMeeting makeMeeting(std::size_t samples, std::uint32_t seed);

/// Peak resident memory of this process, in kB.
long peakMemoryKb();

/// Keeps the process (and its children) on one core.
void pinToOneCore();

} // namespace ketravo::bench
