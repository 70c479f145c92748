#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Speech-like echo scenes for the echo canceller's tests and benchmarks, generated in code at any
// rate: a coloured, bursty far end with pauses of digital silence, heard through a small room
// whose strongest reflection arrives 1.2 ms after the direct path, optionally with a near-end
// talker over it (double talk).
namespace ketravo::test {

/// Voiced syllables (a pitch pulse train through two formant resonators) and unvoiced ones
/// (noise), in phrases of 1–2.5 s separated by silence; `level` is the RMS of the whole signal.
std::vector<float> speechLike(std::size_t count, double rate, float pitchHz, float level,
                              std::uint32_t seed);

/// The room: direct path of gain 0.35, reflections of 0.25, 0.45 and 0.25 at 1.0, 1.2 and
/// 1.4 ms, then a diffuse tail decaying until 8 ms.
std::vector<float> roomResponse(double rate);

/// `played` through `response`, `delay` samples late.
std::vector<float> convolve(const std::vector<float>& played, const std::vector<float>& response,
                            std::size_t delay);

struct EchoScene
{
    double rate = 0.0;
    std::size_t directPath = 0; ///< true echo delay in samples (25 ms)
    std::vector<float> played;
    std::vector<float> echo;       ///< the echo part of the microphone signal alone
    std::vector<float> microphone; ///< echo, near-end talker and low noise (−60 dB)
};

/// Far end only: the speech-like signal (RMS 0.1) and its echo.
EchoScene speechEchoScene(std::size_t count, double rate, std::uint32_t seed);

/// Adds a near-end talker on [`from`, `to`), `relativeDb` from the echo's power over that span.
void addDoubleTalk(EchoScene& scene, std::size_t from, std::size_t to, float relativeDb,
                   std::uint32_t seed);

} // namespace ketravo::test
