/*
 * Builds repeatable test signals from a seeded xorshift generator and measures echo reduction.
 * Noise from whiteNoise serves as played audio, echoOf convolves it with a decaying response, and
 * addBursts lays speech-like noise on top. The mask that addBursts returns has one entry per
 * sample, the form reductionDb takes to choose samples.
 */
#include "test_signals.h"

#include "ketravo/audio/track_writer.h"
#include "xorshift_noise.h"

#include <cmath>

namespace ketravo::audio::test {

using Noise = ketravo::test::XorshiftNoise;

std::vector<float> whiteNoise(std::size_t count, float amplitude, std::uint32_t seed)
{
    // A xorshift generator started at zero stays at zero, so seed 0 is replaced by 1.
    Noise noise{seed ? seed : 1};
    std::vector<float> samples(count);
    for (float& s : samples)
        s = amplitude * noise.next();
    return samples;
}

std::vector<float> echoOf(const std::vector<float>& played, std::size_t delay,
                          std::size_t responseLength, float gain)
{
    std::vector<float> response(responseLength);
    Noise noise{7};
    // The first tap is exactly `gain` and later ones stay within 0.3 of it while decaying, so the
    // strongest match lies at `delay` itself.
    for (std::size_t k = 0; k < responseLength; ++k)
        response[k] = gain * std::exp(-6.0f * static_cast<float>(k) / responseLength) *
                      (k == 0 ? 1.0f : 0.3f * noise.next());
    std::vector<float> out(played.size(), 0.0f);
    for (std::size_t i = delay; i < out.size(); ++i) {
        float sum = 0.0f;
        // The second condition keeps the index from going below zero near the start.
        for (std::size_t k = 0; k < responseLength && k + delay <= i; ++k)
            sum += response[k] * played[i - delay - k];
        out[i] = sum;
    }
    return out;
}

std::vector<bool> addBursts(std::vector<float>& signal, double rate, std::uint32_t seed)
{
    std::vector<bool> speech(signal.size(), false);
    // At 1000 Hz, bursts of 400 samples start at 650, 1950, 3250 and so on.
    const auto burst = static_cast<std::size_t>(0.4 * rate);
    const auto period = static_cast<std::size_t>(1.3 * rate);
    Noise noise{seed};
    float low = 0.0f;
    for (std::size_t start = period / 2; start < signal.size(); start += period) {
        for (std::size_t i = start; i < std::min(signal.size(), start + burst); ++i) {
            // One-pole low-pass: speech-like band rather than white.
            low = 0.9f * low + 0.1f * noise.next();
            signal[i] += 0.5f * low;
            speech[i] = true;
        }
    }
    return speech;
}

void writeTrack(const std::string& path, const std::vector<float>& samples, int rate, int channels)
{
    TrackWriter writer(path, rate, channels);
    // The count is of single values, not frames: three stereo frames are six values.
    writer.write(samples.data(), samples.size());
    writer.close();
}

double reductionDb(const std::vector<float>& before, const std::vector<float>& after,
                   const std::vector<bool>& selected)
{
    double in = 0.0;
    double out = 0.0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (!selected[i])
            continue;
        in += static_cast<double>(before[i]) * before[i];
        out += static_cast<double>(after[i]) * after[i];
    }
    // Positive when energy fell: a hundredth of the energy left gives 20 dB.
    return 10.0 * std::log10(in / out);
}

} // namespace ketravo::audio::test
