#include "ketravo/audio/echo_canceller.h"

#include "nlms_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace ketravo::audio {

EchoCanceller::EchoCanceller(double rate)
    : _taps(std::max<std::size_t>(16, static_cast<std::size_t>(std::floor(0.01 * rate))))
    , _weights(_taps, 0.0f)
    , _window(_taps - 1, 0.0f)
{}

void EchoCanceller::process(const float* microphone, const float* reference, float* out,
                            std::size_t count)
{
    const float leak = std::bit_cast<float>(std::uint32_t{0x3F7FFE09});
    const detail::NlmsKernels& kernels = detail::nlmsKernels();
    const std::size_t history = _taps - 1;
    _window.resize(history + count);
    std::copy_n(reference, count, _window.begin() + static_cast<std::ptrdiff_t>(history));
    for (std::size_t i = 0; i < count; ++i) {
        const float* v = _window.data() + i;
        const auto [prediction, energy] = kernels.predictAndMeasure(_weights.data(), v, _taps);
        const float d = microphone[i];
        const float error = d - prediction;
        out[i] = error;
        if (4.0f * std::fabs(d) + 0.01f >= std::fabs(error)) {
            const float mu = 0.25f * error / (energy + 0.000001f);
            kernels.adapt(_weights.data(), v, _taps, leak, mu);
        }
    }
    std::copy(_window.end() - static_cast<std::ptrdiff_t>(history), _window.end(), _window.begin());
    _window.resize(history);
}

std::vector<float> cancelEcho(std::span<const float> microphone, std::span<const float> reference,
                              std::size_t lag, double rate)
{
    std::vector<float> delayed(microphone.size(), 0.0f);
    for (std::size_t i = lag; i < microphone.size() && i - lag < reference.size(); ++i)
        delayed[i] = reference[i - lag];
    std::vector<float> out(microphone.size());
    EchoCanceller canceller(rate);
    canceller.process(microphone.data(), delayed.data(), out.data(), microphone.size());
    return out;
}

} // namespace ketravo::audio
