/*
 * Finds the lag at which the played audio best matches the microphone signal, by the largest
 * absolute correlation. The direct search sums every lag exactly; the fast one gets approximate
 * values from an FFT and repeats the exact sum only for lags near the top. Both take their window
 * from the same helper and keep the first of equal maxima, which is what makes their answers
 * agree.
 */
#include "ketravo/audio/echo_delay.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <fftw3.h>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ketravo::audio {

namespace {

struct Search
{
    std::size_t length;  // N: reference samples correlated
    std::size_t lastLag; // L: lags 0 … L
};

// Gives nothing when fewer than 9 reference samples remain or the signal is not longer than they
// are. At 48 kHz, 72000 reference and 80000 signal samples give N = 72000 and L = 8000; from 96000
// signal samples on, L stays at 24000.
std::optional<Search> searchFor(std::size_t referenceCount, std::size_t signalCount, double rate)
{
    const std::size_t n = std::min(referenceCount, echoDelayReferenceWindow(rate));
    if (n < 9 || signalCount <= n)
        return std::nullopt;
    const std::size_t lastLag =
        std::min(signalCount - n, static_cast<std::size_t>(std::floor(0.5 * rate)));
    if (lastLag == 0)
        return std::nullopt;
    return Search{n, lastLag};
}

bool allZero(std::span<const float> samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

// The exact correlation: float products are exact in double, summed in index order.
double correlationAt(std::span<const float> reference, std::span<const float> signal,
                     std::size_t lag, std::size_t length)
{
    double sum = 0.0;
    for (std::size_t j = 0; j < length; ++j)
        sum += static_cast<double>(signal[lag + j]) * static_cast<double>(reference[j]);
    return sum;
}

// The smallest size from atLeast up with no prime factors but 2, 3 and 5, which FFTW transforms
// quickly: 7 becomes 8, while 96000 stays. Needs atLeast above zero.
std::size_t fftSize(std::size_t atLeast)
{
    for (std::size_t n = atLeast;; ++n) {
        std::size_t m = n;
        for (const std::size_t p : {2, 3, 5})
            while (m % p == 0)
                m /= p;
        if (m == 1)
            return n;
    }
}

double energy(std::span<const float> samples)
{
    double sum = 0.0;
    for (const float s : samples)
        sum += static_cast<double>(s) * s;
    return sum;
}

// Memory from fftwf_malloc has to go back through fftwf_free, not delete.
struct FftwFree
{
    void operator()(void* p) const { fftwf_free(p); }
};
template <typename T> using FftwBuffer = std::unique_ptr<T[], FftwFree>;

template <typename T> FftwBuffer<T> fftwAlloc(std::size_t count)
{
    return FftwBuffer<T>(static_cast<T*>(fftwf_malloc(sizeof(T) * count)));
}

// FFTW's planner is not thread-safe; executing a plan is.
std::mutex plannerMutex;

std::vector<float> fftCorrelation(std::span<const float> reference, std::span<const float> signal,
                                  const Search& search)
{
    // FFT correlation is circular. Covering N + L samples keeps lags 0 to L from wrapping round,
    // since the last one reads up to index N + L − 1.
    const std::size_t size = fftSize(search.length + search.lastLag);
    // A real input's spectrum is symmetric, so FFTW stores just this half.
    const std::size_t bins = size / 2 + 1;
    auto timeA = fftwAlloc<float>(size);
    auto timeB = fftwAlloc<float>(size);
    auto freqA = fftwAlloc<fftwf_complex>(bins);
    auto freqB = fftwAlloc<fftwf_complex>(bins);
    fftwf_plan forwardA, forwardB, inverse;
    {
        std::lock_guard lock(plannerMutex);
        const int n = static_cast<int>(size);
        forwardA = fftwf_plan_dft_r2c_1d(n, timeA.get(), freqA.get(), FFTW_ESTIMATE);
        forwardB = fftwf_plan_dft_r2c_1d(n, timeB.get(), freqB.get(), FFTW_ESTIMATE);
        // Reuses the first pair of buffers: the product is formed in freqA, and the result
        // overwrites the signal in timeA.
        inverse = fftwf_plan_dft_c2r_1d(n, freqA.get(), timeA.get(), FFTW_ESTIMATE);
    }
    // Zeros pad the reference beyond its N samples and both buffers up to the FFT size.
    std::fill_n(timeA.get(), size, 0.0f);
    std::fill_n(timeB.get(), size, 0.0f);
    std::copy_n(signal.data(), search.length + search.lastLag, timeA.get());
    std::copy_n(reference.data(), search.length, timeB.get());
    fftwf_execute(forwardA);
    fftwf_execute(forwardB);
    // Correlation is the signal's spectrum times the conjugate of the reference's.
    for (std::size_t i = 0; i < bins; ++i) {
        const float ar = freqA[i][0], ai = freqA[i][1];
        const float br = freqB[i][0], bi = freqB[i][1];
        freqA[i][0] = ar * br + ai * bi;
        freqA[i][1] = ai * br - ar * bi;
    }
    fftwf_execute(inverse);
    std::vector<float> correlation(timeA.get(), timeA.get() + search.lastLag + 1);
    // FFTW leaves its transforms unscaled, so a forward and inverse pair multiplies by the size.
    // Dividing it out puts the values on the scale of the exact sums, as the tolerance requires.
    const float scale = 1.0f / static_cast<float>(size);
    for (float& c : correlation)
        c *= scale;
    {
        // Destroying plans touches the planner's shared state too, so it needs the same lock.
        std::lock_guard lock(plannerMutex);
        fftwf_destroy_plan(forwardA);
        fftwf_destroy_plan(forwardB);
        fftwf_destroy_plan(inverse);
    }
    return correlation;
}

} // namespace

std::size_t echoDelayReferenceWindow(double rate)
{
    return static_cast<std::size_t>(std::floor(1.5 * rate));
}

std::size_t echoDelaySignalWindow(double rate)
{
    return echoDelayReferenceWindow(rate) + static_cast<std::size_t>(std::floor(0.5 * rate));
}

std::size_t directEchoDelay(std::span<const float> reference, std::span<const float> signal,
                            double rate)
{
    const auto search = searchFor(reference.size(), signal.size(), rate);
    if (!search)
        return 0;
    std::size_t best = 0;
    // Below any absolute value, so lag 0 is taken first; the strict comparison then keeps the
    // earliest of equal peaks.
    double bestValue = -1.0;
    for (std::size_t k = 0; k <= search->lastLag; ++k) {
        // The absolute value lets an echo with inverted polarity count as a match.
        const double value = std::abs(correlationAt(reference, signal, k, search->length));
        if (value > bestValue) {
            bestValue = value;
            best = k;
        }
    }
    return best;
}

std::size_t estimateEchoDelay(std::span<const float> reference, std::span<const float> signal,
                              double rate)
{
    const auto search = searchFor(reference.size(), signal.size(), rate);
    if (!search)
        return 0;
    const auto referenceWindow = reference.first(search->length);
    const auto signalWindow = signal.first(search->length + search->lastLag);
    // Every correlation would be zero, and the direct search answers 0 for that as well.
    if (allZero(referenceWindow) || allZero(signalWindow))
        return 0;

    const std::vector<float> approx = fftCorrelation(reference, signal, *search);
    // Float FFT error stays far below 1e-4 of ‖signal‖·‖reference‖ (Cauchy–Schwarz bounds every
    // |c[k]| by that product), so every lag that could hold the true maximum is re-checked.
    const double tolerance = 1e-4 * std::sqrt(energy(referenceWindow) * energy(signalWindow));
    double approxMax = 0.0;
    for (const float c : approx)
        approxMax = std::max(approxMax, static_cast<double>(std::abs(c)));

    std::size_t best = 0;
    double bestValue = -1.0;
    for (std::size_t k = 0; k < approx.size(); ++k) {
        // Twice the tolerance, because the approximate maximum may be too high by one and the true
        // peak's value too low by one. With a maximum of 5.00 and a tolerance of 0.01, lags from
        // 4.98 up are summed exactly.
        if (std::abs(static_cast<double>(approx[k])) < approxMax - 2.0 * tolerance)
            continue;
        const double value = std::abs(correlationAt(reference, signal, k, search->length));
        if (value > bestValue) {
            bestValue = value;
            best = k;
        }
    }
    return best;
}

} // namespace ketravo::audio
