#pragma once

#include "ketravo/audio/sample_sink.h"

#include <cstddef>
#include <span>
#include <vector>

namespace ketravo::audio {

/// Normalised LMS echo canceller, 32-bit float, guarded so that its output is never louder than
/// the microphone. T = T₀ + ⌊0.002 r⌋ taps: T₀ = ⌊0.01 r⌋ (at least 16), plus the lead of
/// `echoWindowDelay`. Per microphone sample d with reference window v (the last T reference
/// samples, newest last) the output is ε = d − w·v, and the weights adapt, w ← w·leak + μv with
/// leak = 1 − (1 − 0x3F7FFE09)·T₀/T and μ = 0.25ε / (v·v + δ), unless |ε| > 4|d| + 0.01
/// (diverging), near-end speech dominates, or v·v = 0 (nothing played: the weights hold
/// instead of leaking away).
///
/// - δ = 0.05 Ê + 1e-6, Ê the largest recent v·v (decaying by 1/e in 2 s): quiet stretches and
///   onsets of the played audio take small steps instead of blowing the weights up.
/// - Near-end speech dominates when the filter works (over the last 0.5 s of audible reference,
///   the output kept under a tenth of the microphone's power) and the output's power over 10 ms
///   exceeds the echo estimate's; adaptation stays frozen until `guardBlock` samples after that.
/// - The output leaves in blocks of `guardBlock` = ⌊0.02 r⌋ samples (at least 16) counted from
///   the first: a block whose energy exceeds the microphone's over it is replaced by the
///   microphone samples, and the filter restarts from zero weights.
///
/// Dot products sum in 32 lanes (element k in lane k mod 32, in index order) reduced by halving
/// (lane l += lane l + 16, then + 8, + 4, + 2, + 1); the other sums run in sample order. So the
/// output is bit-identical whatever the vector width, and whatever the chunking of `process`.
class EchoCanceller
{
public:
    explicit EchoCanceller(double rate);

    /// `reference[i]` must be the played sample aligned with `microphone[i]` (already delayed by
    /// `echoWindowDelay`, zero where there is none). Each completed block goes to `cleaned`.
    void process(const float* microphone, const float* reference, std::size_t count,
                 SampleSink& cleaned);
    /// Sends the last, partial block.
    void finish(SampleSink& cleaned);

    std::size_t taps() const { return _taps; }
    std::size_t guardBlock() const { return _guardBlock; }

private:
    /// Runs the near-end detector; false while it freezes adaptation or the sample diverges.
    bool _mayAdapt(float microphone, float error, float energy);
    /// Sends the block, or the microphone's own block when the filter made it louder, which
    /// also resets the weights; true then.
    bool _emitBlock(SampleSink& cleaned);

    std::size_t _taps;
    std::size_t _guardBlock;
    std::vector<float> _weights;
    std::vector<float> _window; // T − 1 earlier reference samples, then the current chunk
    std::vector<float> _blockIn;
    std::vector<float> _blockOut;

    float _leak;
    float _energyDecay;
    float _shortRate;
    float _longRate;
    float _loudestEnergy = 0.0f;
    float _echoPower = 0.0f;  // short-term, of the echo estimate w·v
    float _errorPower = 0.0f; // short-term, of the output
    float _usualMicPower = 0.0f;
    float _usualErrorPower = 0.0f;
    std::size_t _frozenFor = 0;
};

/// How many samples late the canceller's reference runs for an echo estimated `lag` samples late:
/// 2 ms earlier than the estimate (not below zero), because the correlation peak can be a strong
/// reflection that follows the direct path; the canceller's taps cover that lead.
std::size_t echoWindowDelay(std::size_t lag, double rate);

/// The whole track at once: the reference is delayed by `echoWindowDelay(lag)` samples, the
/// output has as many samples as the microphone track.
std::vector<float> cancelEcho(std::span<const float> microphone, std::span<const float> reference,
                              std::size_t lag, double rate);

} // namespace ketravo::audio
