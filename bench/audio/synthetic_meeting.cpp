/*
 * Builds the benchmarks' test signal and offers two Linux process helpers. One noise generator
 * supplies the played audio, the echo response, the bursts and the hiss in that order, so moving
 * or adding a draw changes everything after it for a given seed.
 */
#include "synthetic_meeting.h"

#include "xorshift_noise.h"

#include <cmath>
#include <fstream>
#include <sched.h>
#include <string>

namespace ketravo::bench {

using Noise = ketravo::test::XorshiftNoise;

SyntheticMeeting makeMeeting(std::size_t samples, std::uint32_t seed)
{
    SyntheticMeeting m;
    Noise noise{seed};
    m.played.resize(samples);
    for (float& s : m.played)
        s = 0.3f * noise.next();

    const auto taps = static_cast<std::size_t>(0.02 * meetingRate);
    std::vector<float> response(taps);
    for (std::size_t k = 0; k < taps; ++k)
        response[k] = 0.5f * std::exp(-6.0f * static_cast<float>(k) / static_cast<float>(taps)) *
                      (k == 0 ? 1.0f : 0.3f * noise.next());

    // The played signal with its wrapped-around tail in front, so the echo needs no modulo.
    const std::size_t lead = echoLag + taps;
    std::vector<float> wrapped(samples + lead);
    // Element j is played sample j - lead, wrapped around. Reducing lead modulo samples first
    // keeps the unsigned subtraction from underflowing when the segment is shorter than lead;
    // samples must not be zero.
    for (std::size_t j = 0; j < wrapped.size(); ++j)
        wrapped[j] = m.played[(j + samples - lead % samples) % samples];
    m.echo.assign(samples, 0.0f);
    for (std::size_t i = 0; i < samples; ++i) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < taps; ++k)
            sum += response[k] * wrapped[i + taps - k];
        m.echo[i] = sum;
    }

    m.microphone = m.echo;
    m.speech.assign(samples, false);
    const auto burst = static_cast<std::size_t>(0.4 * meetingRate);
    const auto period = static_cast<std::size_t>(1.3 * meetingRate);
    float low = 0.0f;
    // Bursts of 19200 samples start at 31200 and repeat every 62400, leaving echo-only stretches
    // between them.
    for (std::size_t start = period / 2; start < samples; start += period)
        for (std::size_t i = start; i < std::min(samples, start + burst); ++i) {
            // A one-pole low-pass; its state carries over from burst to burst.
            low = 0.9f * low + 0.1f * noise.next();
            m.microphone[i] += 0.5f * low;
            m.speech[i] = true;
        }
    for (float& s : m.microphone)
        s += 0.001f * noise.next();
    return m;
}

long peakMemoryKb()
{
    std::ifstream status("/proc/self/status");
    // The kernel's high-water mark of resident memory, already in kB.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

void pinToOneCore()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    sched_setaffinity(0, sizeof set, &set);
}

} // namespace ketravo::bench
