/*
 * Builds synthetic echo scenes from seeds. `speechLike` makes a talker, `roomResponse` a short
 * impulse response, and `convolve` joins them into the echo. `speechEchoScene` stores the echo
 * alone as well as in the microphone signal, and `addDoubleTalk` later changes only the
 * microphone, so the pure echo stays available for comparison.
 */
#include "speech_scenes.h"

#include "xorshift_noise.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ketravo::test {

namespace {

// Two-pole resonator: one formant of the vocal tract.
class Resonator
{
public:
    // Changes the coefficients but keeps the past outputs, so the filter rings on across
    // syllables. A positive bandwidth keeps r below 1 and the filter stable: 90 Hz at 16000 Hz
    // gives r of about 0.982.
    void tune(float frequency, float bandwidth, double rate)
    {
        const float r = std::exp(-std::numbers::pi_v<float> * bandwidth / static_cast<float>(rate));
        _a1 = 2.0f * r *
              std::cos(2.0f * std::numbers::pi_v<float> * frequency / static_cast<float>(rate));
        _a2 = -r * r;
        _gain = 1.0f - r;
    }

    float next(float x)
    {
        const float y = _gain * x + _a1 * _y1 + _a2 * _y2;
        _y2 = _y1;
        _y1 = y;
        return y;
    }

private:
    float _a1 = 0.0f, _a2 = 0.0f, _gain = 0.0f, _y1 = 0.0f, _y2 = 0.0f;
};

double power(const std::vector<float>& s, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    // An empty range gives 0 instead of dividing by zero.
    return sum / static_cast<double>(std::max<std::size_t>(1, to - from));
}

} // namespace

std::vector<float> speechLike(std::size_t count, double rate, float pitchHz, float level,
                              std::uint32_t seed)
{
    // Xorshift never leaves state 0, so a zero seed is replaced.
    XorshiftNoise noise{seed ? seed : 1};
    const auto uniform = [&](float low, float high) {
        return low + (high - low) * 0.5f * (noise.next() + 1.0f);
    };
    const auto samples = [&](float low, float high) {
        return static_cast<std::size_t>(uniform(low, high) * static_cast<float>(rate));
    };
    std::vector<float> out(count, 0.0f);
    Resonator first, second;
    float phase = 0.0f;
    float glottal = 0.0f;
    std::size_t at = samples(0.05f, 0.3f);
    while (at < count) {
        // Tested only between syllables, so the last one may run past the phrase end; the pause
        // then starts where that syllable stops.
        const std::size_t phraseEnd = std::min(count, at + samples(1.0f, 2.5f));
        while (at < phraseEnd) {
            const std::size_t length = std::max<std::size_t>(1, samples(0.12f, 0.3f));
            // The noise is uniform over [-1, 1), so about 80% of the syllables are voiced.
            const bool voiced = noise.next() > -0.6f;
            const float pitch = pitchHz * uniform(0.8f, 1.25f);
            first.tune(uniform(300.0f, 800.0f), 90.0f, rate);
            second.tune(uniform(900.0f, 2300.0f), 120.0f, rate);
            const float gain = uniform(0.3f, 1.0f);
            for (std::size_t i = 0; i < length && at + i < count; ++i) {
                float excitation = 0.0f;
                if (voiced) {
                    // Phase counts pitch periods: 120 Hz at 16000 Hz adds 0.0075 per sample, a
                    // pulse about every 133 samples. Subtracting the pulse keeps the remainder, so
                    // rounding to whole samples does not shift the average pitch.
                    phase += pitch / static_cast<float>(rate);
                    const float pulse = phase >= 1.0f ? 1.0f : 0.0f;
                    phase -= pulse;
                    glottal = 0.7f * glottal + pulse;
                    excitation = glottal + 0.02f * noise.next();
                } else {
                    excitation = 0.3f * noise.next();
                }
                // A half sine that starts at zero and falls back towards it, so syllables begin
                // and end without clicks.
                const float envelope =
                    gain * std::sin(std::numbers::pi_v<float> * static_cast<float>(i) /
                                    static_cast<float>(length));
                out[at + i] = envelope * second.next(first.next(excitation));
            }
            at += length;
        }
        at += samples(0.3f, 0.9f);
    }
    // Pauses count towards the RMS, so the syllables themselves are louder than `level`. A signal
    // too short to get past the opening silence stays all zero.
    const double rms = std::sqrt(power(out, 0, count));
    if (rms > 0.0)
        for (float& s : out)
            s = static_cast<float>(s * (level / rms));
    return out;
}

std::vector<float> roomResponse(double rate)
{
    const auto at = [rate](double ms) {
        return static_cast<std::size_t>(std::lround(ms * rate / 1000.0));
    };
    std::vector<float> response(at(8.0) + 1, 0.0f);
    // The fixed seed gives the same room on each call at a given rate.
    XorshiftNoise noise{11};
    const std::size_t tail = at(1.5);
    for (std::size_t k = tail; k < response.size(); ++k)
        response[k] = 0.08f * noise.next() *
                      std::exp(-4.0f * static_cast<float>(k - tail) /
                               static_cast<float>(response.size() - tail));
    response[0] = 0.35f;
    // Added, not assigned, because taps can coincide at low rates: at 2000 Hz both 1.0 and 1.2 ms
    // round to sample 2, which then holds 0.70.
    response[at(1.0)] += 0.25f;
    response[at(1.2)] += 0.45f;
    response[at(1.4)] += 0.25f;
    return response;
}

std::vector<float> convolve(const std::vector<float>& played, const std::vector<float>& response,
                            std::size_t delay)
{
    std::vector<float> out(played.size(), 0.0f);
    for (std::size_t i = delay; i < out.size(); ++i) {
        float sum = 0.0f;
        // The second condition stops the unsigned index from wrapping below zero. With a delay of
        // 2, out[2] uses only response[0] * played[0]. The output keeps the input's length, so the
        // tail past the end is cut.
        for (std::size_t k = 0; k < response.size() && k + delay <= i; ++k)
            sum += response[k] * played[i - delay - k];
        out[i] = sum;
    }
    return out;
}

EchoScene speechEchoScene(std::size_t count, double rate, std::uint32_t seed)
{
    EchoScene scene;
    scene.rate = rate;
    scene.directPath = static_cast<std::size_t>(std::lround(0.025 * rate));
    scene.played = speechLike(count, rate, 120.0f, 0.1f, seed);
    scene.echo = convolve(scene.played, roomResponse(rate), scene.directPath);
    scene.microphone = scene.echo;
    XorshiftNoise noise{seed + 1};
    for (float& s : scene.microphone)
        s += 0.0001f * noise.next();
    return scene;
}

void addDoubleTalk(EchoScene& scene, std::size_t from, std::size_t to, float relativeDb,
                   std::uint32_t seed)
{
    to = std::min(to, scene.microphone.size());
    // Must come after the clamp and before `to - from`, which would wrap for a reversed range.
    if (from >= to)
        return;
    // Measured on the echo alone, so talkers added earlier do not raise the level. At -6 dB the
    // factor is about 0.50; a silent echo gives level 0 and adds nothing.
    const float level = static_cast<float>(std::sqrt(power(scene.echo, from, to)) *
                                           std::pow(10.0, relativeDb / 20.0));
    const auto talker = speechLike(to - from, scene.rate, 210.0f, level, seed);
    for (std::size_t i = from; i < to; ++i)
        scene.microphone[i] += talker[i - from];
}

} // namespace ketravo::test
