#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Synthetic signals for the audio tests, generated in code so the repository holds no fixtures.
namespace ketravo::audio::test {

/// Reproducible white noise in [−amplitude, amplitude).
std::vector<float> whiteNoise(std::size_t count, float amplitude, std::uint32_t seed);

/// A played signal as the microphone hears it: delayed by `delay` samples through a decaying
/// impulse response of `responseLength` taps, scaled by `gain`.
std::vector<float> echoOf(const std::vector<float>& played, std::size_t delay,
                          std::size_t responseLength, float gain);

/// Adds bursts of band-limited noise ("near-end speech") and returns where they are.
std::vector<bool> addBursts(std::vector<float>& signal, double rate, std::uint32_t seed);

/// Writes mono samples as a float WAV, or several channels interleaved.
void writeTrack(const std::string& path, const std::vector<float>& samples, int rate,
                int channels = 1);

/// Energy ratio in dB of `before` over `after` on the selected samples.
double reductionDb(const std::vector<float>& before, const std::vector<float>& after,
                   const std::vector<bool>& selected);

} // namespace ketravo::audio::test
