#include "ketravo/audio/echo_canceller.h"

#include "nlms_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

namespace ketravo::audio {

namespace {

std::size_t atLeast16(double samples)
{
    return std::max<std::size_t>(16, static_cast<std::size_t>(std::floor(samples)));
}

std::size_t echoLead(double rate)
{
    return static_cast<std::size_t>(std::floor(0.002 * rate));
}

double energy(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (const float s : samples)
        sum += static_cast<double>(s) * s;
    return sum;
}

struct Filler : SampleSink
{
    explicit Filler(float* out)
        : out(out)
    {}

    void write(const float* samples, std::size_t count) override
    {
        out = std::copy_n(samples, count, out);
    }

    float* out;
};

} // namespace

EchoCanceller::EchoCanceller(double rate)
    : _taps(atLeast16(0.01 * rate) + echoLead(rate))
    , _guardBlock(atLeast16(0.02 * rate))
    , _weights(_taps, 0.0f)
    , _window(_taps - 1, 0.0f)
    , _energyDecay(static_cast<float>(1.0 - 1.0 / (2.0 * rate)))
    , _shortRate(static_cast<float>(1.0 / (0.01 * rate)))
    , _longRate(static_cast<float>(1.0 / (0.5 * rate)))
{
    // More taps take smaller steps each; the leak shrinks in proportion, so the weights keep the
    // bias they have with the 10 ms window alone.
    const float leak = std::bit_cast<float>(std::uint32_t{0x3F7FFE09});
    _leak = 1.0f -
            (1.0f - leak) * static_cast<float>(atLeast16(0.01 * rate)) / static_cast<float>(_taps);
    _blockIn.reserve(_guardBlock);
    _blockOut.reserve(_guardBlock);
}

void EchoCanceller::process(const float* microphone, const float* reference, std::size_t count,
                            SampleSink& cleaned)
{
    const detail::NlmsKernels& kernels = detail::nlmsKernels();
    const std::size_t history = _taps - 1;
    _window.resize(history + count);
    std::copy_n(reference, count, _window.begin() + static_cast<std::ptrdiff_t>(history));
    // An adapting sample hands on the next sample's sums, made in the same pass over the weights.
    std::optional<detail::Products> nextSums;
    for (std::size_t i = 0; i < count; ++i) {
        const float* v = _window.data() + i;
        const auto [prediction, energy] =
            nextSums ? *nextSums : kernels.predictAndMeasure(_weights.data(), v, _taps);
        nextSums.reset();
        const float d = microphone[i];
        const float error = d - prediction;
        _blockIn.push_back(d);
        _blockOut.push_back(error);
        _loudestEnergy = std::max(energy, _loudestEnergy * _energyDecay);
        _echoPower += _shortRate * (prediction * prediction - _echoPower);
        _errorPower += _shortRate * (error * error - _errorPower);
        // A window of nothing but zeros teaches nothing: it would only leak the weights,
        // down into denormal floats that slow every sum after a long stretch of silence.
        if (_mayAdapt(d, error, energy) && energy > 0.0f) {
            const float mu = 0.25f * error / (energy + 0.05f * _loudestEnergy + 0.000001f);
            if (i + 1 < count)
                nextSums = kernels.adaptAndPredict(_weights.data(), v, v + 1, _taps, _leak, mu);
            else
                kernels.adapt(_weights.data(), v, _taps, _leak, mu);
        }
        if (_blockOut.size() == _guardBlock && _emitBlock(cleaned))
            nextSums.reset();
    }
    std::copy(_window.end() - static_cast<std::ptrdiff_t>(history), _window.end(), _window.begin());
    _window.resize(history);
}

void EchoCanceller::finish(SampleSink& cleaned)
{
    if (!_blockOut.empty())
        _emitBlock(cleaned);
}

bool EchoCanceller::_mayAdapt(float microphone, float error, float energy)
{
    // Once the filter removes most of the echo, an output louder than the echo estimate is
    // something the filter does not model: near-end speech.
    if (_usualErrorPower < 0.1f * _usualMicPower && _errorPower > _echoPower)
        _frozenFor = _guardBlock;
    else if (_frozenFor > 0)
        --_frozenFor;
    const bool frozen = _frozenFor > 0;
    // How much of the echo the filter removes is learnt while the played audio is audible;
    // slowly while frozen, so that a changed echo path, which looks like near-end speech too,
    // does not freeze the filter for good.
    if (energy > 0.01f * _loudestEnergy) {
        const float learning = frozen ? 0.1f * _longRate : _longRate;
        _usualMicPower += learning * (microphone * microphone - _usualMicPower);
        _usualErrorPower += learning * (error * error - _usualErrorPower);
    }
    return !frozen && 4.0f * std::fabs(microphone) + 0.01f >= std::fabs(error);
}

bool EchoCanceller::_emitBlock(SampleSink& cleaned)
{
    const bool diverged = energy(_blockOut) > energy(_blockIn);
    if (diverged) {
        // Diverged: the microphone as it is beats anything this filter would make of it.
        cleaned.write(_blockIn.data(), _blockIn.size());
        std::fill(_weights.begin(), _weights.end(), 0.0f);
        _usualMicPower = 0.0f;
        _usualErrorPower = 0.0f;
        _frozenFor = 0;
    } else {
        cleaned.write(_blockOut.data(), _blockOut.size());
    }
    _blockIn.clear();
    _blockOut.clear();
    return diverged;
}

std::size_t echoWindowDelay(std::size_t lag, double rate)
{
    return lag - std::min(lag, echoLead(rate));
}

std::vector<float> cancelEcho(std::span<const float> microphone, std::span<const float> reference,
                              std::size_t lag, double rate)
{
    const std::size_t delay = echoWindowDelay(lag, rate);
    std::vector<float> delayed(microphone.size(), 0.0f);
    for (std::size_t i = delay; i < microphone.size() && i - delay < reference.size(); ++i)
        delayed[i] = reference[i - delay];
    std::vector<float> out(microphone.size());
    EchoCanceller canceller(rate);
    Filler filler(out.data());
    canceller.process(microphone.data(), delayed.data(), microphone.size(), filler);
    canceller.finish(filler);
    return out;
}

} // namespace ketravo::audio
