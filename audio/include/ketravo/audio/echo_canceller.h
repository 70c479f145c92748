#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace ketravo::audio {

/// Normalised LMS echo canceller, 32-bit float. T = ⌊0.01 r⌋ taps (at least 16); per microphone
/// sample d with reference window v (the last T reference samples, newest last):
/// ε = d − w·v; unless |ε| > 4|d| + 0.01 (diverging), w ← w·leak + μv with leak = 0x3F7FFE09
/// and μ = 0.25ε / (v·v + 1e-6). Dot products sum in 32 lanes (element k in lane k mod 32, in
/// index order) reduced by halving (lane l += lane l + 16, then + 8, + 4, + 2, + 1), so the
/// output is bit-identical whatever the vector width, and whatever the chunking of `process`.
class EchoCanceller
{
public:
    explicit EchoCanceller(double rate);

    /// `reference[i]` must be the played sample aligned with `microphone[i]` (already delayed by
    /// the echo lag, zero where there is none). Writes `count` cleaned samples to `out`.
    void process(const float* microphone, const float* reference, float* out, std::size_t count);

    std::size_t taps() const { return _taps; }

private:
    std::size_t _taps;
    std::vector<float> _weights;
    std::vector<float> _window; // T − 1 earlier reference samples, then the current chunk
};

/// The whole track at once: the reference is delayed by `lag` samples, the output has as many
/// samples as the microphone track.
std::vector<float> cancelEcho(std::span<const float> microphone, std::span<const float> reference,
                              std::size_t lag, double rate);

} // namespace ketravo::audio
