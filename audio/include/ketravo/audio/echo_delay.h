#pragma once

#include <cstddef>
#include <span>

namespace ketravo::audio {

/// Where the played audio shows up in the microphone track. The first N = min(|reference|,
/// 1.5 s) reference samples are correlated with the signal at lags 0 … L, L = min(|signal| − N,
/// 0.5 s); the lag is the first index of the largest |c[k]|. Too short inputs, and an all-zero
/// reference or signal window, give lag 0.
///
/// `estimateEchoDelay` correlates through FFTW and re-checks every lag near the FFT maximum with
/// the exact sum, so it always equals `directEchoDelay`, which sums every lag directly.
std::size_t estimateEchoDelay(std::span<const float> reference, std::span<const float> signal,
                              double rate);
std::size_t directEchoDelay(std::span<const float> reference, std::span<const float> signal,
                            double rate);

/// How many leading samples of each track the estimate looks at.
std::size_t echoDelayReferenceWindow(double rate);
std::size_t echoDelaySignalWindow(double rate);

} // namespace ketravo::audio
