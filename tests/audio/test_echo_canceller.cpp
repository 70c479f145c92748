/*
 * Checks the echo canceller bit for bit against a plain scalar model, then by how many decibels it
 * takes off synthetic echoes. scalarCancel() works on a whole recording; cancelEcho() and an
 * EchoCanceller fed in chunks have to reproduce its bits, and the supported kernels have to
 * reproduce laneSum(). Floating-point sums depend on their order, so a change to the library's
 * arithmetic has to be mirrored in the model. The other tests build a played and a microphone
 * signal, take a given or estimated lag, cancel, and judge the energy left in a chosen stretch.
 */
#include "ketravo/audio/echo_canceller.h"
#include "ketravo/audio/echo_delay.h"
#include "nlms_kernels.h"
#include "speech_scenes.h"
#include "test_signals.h"

#include <QTest>
#include <bit>
#include <cmath>

using namespace ketravo::audio;
using namespace ketravo::audio::test;

// Lets whole signals be table cells.
Q_DECLARE_METATYPE(std::vector<float>)

namespace {

// Plain scalar statement of the canceller, built on the zero-padded reference, with the same
// fixed summation order (32 lanes, halving reduction) the library promises.
float laneSum(const float* a, const float* b, std::size_t n)
{
    float lanes[32] = {};
    // Sample k goes to lane k % 32, so a length that is no multiple of 32 just leaves its last few
    // products in the first lanes; no separate tail sum is added.
    for (std::size_t k = 0; k < n; ++k)
        lanes[k % 32] += a[k] * b[k];
    // Folds the upper half onto the lower: 32 lanes become 16, 8, 4, 2 and 1. Adding the lanes
    // from left to right would round differently and break the bit comparisons.
    for (std::size_t width = 16; width > 0; width /= 2)
        for (std::size_t l = 0; l < width; ++l)
            lanes[l] += lanes[l + width];
    return lanes[0];
}

// Turns a duration in samples into a length, rounded down but never below 16: 0.01 s is 441
// samples at 44100 Hz, while at 800 Hz the 8 samples become 16.
std::size_t atLeast16(double samples)
{
    return std::max<std::size_t>(16, static_cast<std::size_t>(std::floor(samples)));
}

// Energy over the half-open range [from, to), summed in double so that float rounding does not
// decide the comparison of two nearly equal blocks.
double sumOfSquares(const std::vector<float>& s, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return sum;
}

// How the canceller treated a reference window of nothing but zeros before it held its weights
// there: it leaked them towards zero.
enum class SilentWindow
{
    holdsWeights,
    leaks,
};

// Runs an adaptive filter sample by sample: predict the echo from the recent reference, subtract
// it, then nudge the weights by the error. After each block the result is compared with the
// microphone and thrown away if it came out louder.
std::vector<float> scalarCancel(const std::vector<float>& d, const std::vector<float>& x,
                                std::size_t lag, double rate,
                                SilentWindow silent = SilentWindow::holdsWeights)
{
    if (d.empty())
        return d;
    // The filter starts 2 ms before the given lag, because the direct path may precede the
    // strongest correlation. At 48000 Hz that is 96 samples, giving 480 + 96 = 576 taps and blocks
    // of 960.
    const std::size_t lead = static_cast<std::size_t>(std::floor(0.002 * rate));
    const std::size_t taps = atLeast16(0.01 * rate) + lead;
    const std::size_t block = atLeast16(0.02 * rate);
    // Moves the window back by the lead but stops at zero, since the unsigned subtraction would
    // wrap. Lag 336 with lead 96 gives 240; lag 0 stays 0.
    const std::size_t a = lag - std::min(lag, lead);
    // Zeros for a microphone that outlasts the delayed reference. With 24000 microphone samples,
    // 9000 reference samples and a = 68, that is 24000 − 68 − 9000 = 14932.
    const std::size_t extra = d.size() > a + x.size() ? d.size() - a - x.size() : 0;
    std::vector<float> p((a + taps + 1) + x.size() + taps + extra, 0.0f);
    for (std::size_t i = 0; i < x.size(); ++i)
        p[a + taps + 1 + i] = x[i];
    std::vector<float> w(taps, 0.0f);
    std::vector<float> e(d.size(), 0.0f);
    // The base factor is given by its bits so that it is exact. Its distance from 1 is scaled by
    // the share of the taps that are not lead, 480/576 at 48000 Hz, so a longer filter leaks less
    // per sample.
    const float leak = 1.0f - (1.0f - std::bit_cast<float>(0x3F7FFE09u)) *
                                  static_cast<float>(atLeast16(0.01 * rate)) /
                                  static_cast<float>(taps);
    // Per-sample constants: the energy peak fades over about 2 s, the short averages follow about
    // 10 ms and the long ones about 0.5 s, whatever the sample rate.
    const auto energyDecay = static_cast<float>(1.0 - 1.0 / (2.0 * rate));
    const auto shortRate = static_cast<float>(1.0 / (0.01 * rate));
    const auto longRate = static_cast<float>(1.0 / (0.5 * rate));
    float loudest = 0.0f, echoPower = 0.0f, errorPower = 0.0f, micLong = 0.0f, errorLong = 0.0f;
    std::size_t frozen = 0;
    for (std::size_t i = 0; i < d.size(); ++i) {
        // The window for sample i ends at p[i + taps + 1], which holds x[i − a], so the last
        // weight sees the newest reference sample. The zeros in front keep the early windows
        // inside the buffer.
        const float* v = p.data() + i + 2;
        const float y = laneSum(v, w.data(), taps);
        const float eps = d[i] - y;
        e[i] = eps;
        const float energy = laneSum(v, v, taps);
        // A peak that fades slowly. It serves as the yardstick for a quiet window and keeps the
        // step small when a loud passage has just ended.
        loudest = std::max(energy, loudest * energyDecay);
        echoPower += shortRate * (y * y - echoPower);
        errorPower += shortRate * (eps * eps - errorPower);
        // Freezes adaptation for one block when the filter has proved itself, with the long-term
        // error below a tenth of the microphone power, but the error now exceeds the predicted
        // echo. That points to a near-end voice, which the weights must not learn. At the start
        // both long averages are 0, so nothing is frozen.
        if (errorLong < 0.1f * micLong && errorPower > echoPower)
            frozen = block;
        else if (frozen > 0)
            --frozen;
        // The long averages learn just where the reference window has more than 1% of the loudest
        // energy, since quiet windows say little about the filter. During a freeze they learn at a
        // tenth of the speed.
        if (energy > 0.01f * loudest) {
            const float learning = frozen > 0 ? 0.1f * longRate : longRate;
            micLong += learning * (d[i] * d[i] - micLong);
            errorLong += learning * (eps * eps - errorLong);
        }
        // An all-zero window adds nothing to the weights, so a step there would be pure leakage.
        const bool heldForSilence = silent == SilentWindow::holdsWeights && energy == 0.0f;
        // An error far larger than the microphone sample means the prediction is off, so the step
        // is skipped. With d = 0 and eps = −1, the allowance is 0.01 and the weights stay put.
        if (frozen == 0 && 4.0f * std::fabs(d[i]) + 0.01f >= std::fabs(eps) && !heldForSilence) {
            // The step is divided by the window's energy, so loud and quiet passages adapt alike.
            // The loudest term damps steps in quiet windows, and the small constant keeps the
            // divisor above zero.
            const float mu = 0.25f * eps / (energy + 0.05f * loudest + 0.000001f);
            for (std::size_t k = 0; k < taps; ++k) {
                w[k] *= leak;
                w[k] += mu * v[k];
            }
        }
        const std::size_t end = i + 1;
        if (end % block == 0 || end == d.size()) {
            // Finds the block's start for a short last block too. With blocks of 320, end 640
            // gives 640 − 320 = 320, and a recording ending at 700 gives 700 − 60 = 640.
            const std::size_t start = end - ((end - 1) % block + 1);
            // A block that gained energy is replaced by the microphone's samples, and the filter
            // starts again from zero. Equal energy passes. The long averages and the freeze go
            // with the weights they described, while loudest and the short averages carry on.
            if (sumOfSquares(e, start, end) > sumOfSquares(d, start, end)) {
                std::copy(d.begin() + start, d.begin() + end, e.begin() + start);
                std::fill(w.begin(), w.end(), 0.0f);
                micLong = errorLong = 0.0f;
                frozen = 0;
            }
        }
    }
    return e;
}

// Appends whatever pieces the canceller writes, so the comparison does not depend on how the
// output is split.
struct Collector : SampleSink
{
    std::vector<float> samples;
    void write(const float* s, std::size_t count) override
    {
        samples.insert(samples.end(), s, s + count);
    }
};

// Feeds the streaming interface, which wants a reference that is already delayed. The delay comes
// from echoWindowDelay(), and the reference is padded with zeros before its start and after its
// end.
std::vector<float> inChunks(const std::vector<float>& d, const std::vector<float>& x,
                            std::size_t lag, double rate, std::size_t chunk)
{
    const std::size_t delay = echoWindowDelay(lag, rate);
    std::vector<float> delayed(d.size(), 0.0f);
    for (std::size_t i = delay; i < d.size() && i - delay < x.size(); ++i)
        delayed[i] = x[i - delay];
    Collector out;
    EchoCanceller canceller(rate);
    for (std::size_t at = 0; at < d.size(); at += chunk) {
        const std::size_t n = std::min(chunk, d.size() - at);
        canceller.process(d.data() + at, delayed.data() + at, n, out);
    }
    // Needed after the last chunk: the final block may be partial, and process() cannot tell that
    // no more samples will follow.
    canceller.finish(out);
    return out.samples;
}

// Compares bits, not values: == would treat 0.0 and −0.0 as equal and a NaN as unequal to itself.
// The sizes are checked first because std::equal reads b as far as a goes.
bool bitIdentical(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](float x, float y) {
               return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
           });
}

} // namespace

class TestEchoCanceller : public QObject
{
    Q_OBJECT

private slots:
    void matchesScalarStatement_data()
    {
        QTest::addColumn<std::vector<float>>("microphone");
        QTest::addColumn<std::vector<float>>("reference");
        QTest::addColumn<int>("lag");
        QTest::addColumn<double>("rate");

        const auto played = whiteNoise(24000, 0.3f, 1);
        auto heard = echoOf(played, 336, 600, 0.5f);
        addBursts(heard, 48000.0, 2);
        QTest::newRow("48 kHz echo, 480 taps") << heard << played << 336 << 48000.0;
        // Blocks are 882 samples here, so 24000 samples make 27 whole blocks and a last one of
        // 186.
        QTest::newRow("44.1 kHz: 441 taps, partial last block")
            << heard << played << 300 << 44100.0;
        QTest::newRow("tiny rate: at least 16 taps")
            << std::vector<float>(heard.begin(), heard.begin() + 3000) << played << 3 << 800.0;
        // The window starts at 2000 − 32 = 1968 and the reference is used up at 2968, so the
        // remaining 2032 samples run on padding.
        QTest::newRow("lag past the reference's end")
            << std::vector<float>(heard.begin(), heard.begin() + 5000)
            << std::vector<float>(played.begin(), played.begin() + 1000) << 2000 << 16000.0;
        QTest::newRow("microphone longer than delayed reference")
            << heard << std::vector<float>(played.begin(), played.begin() + 9000) << 100 << 16000.0;
        // The microphone is tiny next to the reference, so the allowance 4·|d| + 0.01 is mostly
        // its constant, and errors above it stop the adaptation.
        QTest::newRow("diverging samples")
            << whiteNoise(6000, 0.001f, 3) << whiteNoise(6000, 1.0f, 4) << 0 << 16000.0;
    }

    void matchesScalarStatement()
    {
        QFETCH(std::vector<float>, microphone);
        QFETCH(std::vector<float>, reference);
        QFETCH(int, lag);
        QFETCH(double, rate);

        const auto expected = scalarCancel(microphone, reference, lag, rate);
        QVERIFY(bitIdentical(cancelEcho(microphone, reference, lag, rate), expected));
        // One sample at a time, a size that does not line up with the blocks, and one that spans
        // several blocks: the chunking must not show in the output.
        for (const std::size_t chunk : {1, 257, 4096})
            QVERIFY2(bitIdentical(inChunks(microphone, reference, lag, rate, chunk), expected),
                     qPrintable(QStringLiteral("chunk %1").arg(chunk)));
    }

    // Holding the weights through silent windows changes nothing where the played audio never
    // falls silent and then resumes: a silent window predicts zero whatever the weights are.
    void outputUnchangedOnTheExistingSignals_data() { matchesScalarStatement_data(); }

    void outputUnchangedOnTheExistingSignals()
    {
        QFETCH(std::vector<float>, microphone);
        QFETCH(std::vector<float>, reference);
        QFETCH(int, lag);
        QFETCH(double, rate);

        // The silent windows in these rows come before the reference starts, when the weights are
        // still zero, or after it ends, when they no longer matter. Leaking or holding therefore
        // gives the same output.
        QVERIFY(bitIdentical(cancelEcho(microphone, reference, lag, rate),
                             scalarCancel(microphone, reference, lag, rate, SilentWindow::leaks)));
    }

    // Nothing played for a while: the weights neither leak away (ever smaller, into the
    // denormal floats that make every later sum crawl) nor forget the echo path, so the echo
    // is cancelled from the moment playing resumes.
    void pauseInThePlayedAudioKeepsTheEchoPath()
    {
        const double rate = 16000.0;
        const std::size_t second = 16000;
        auto played = whiteNoise(8 * second, 0.3f, 11);
        // Two seconds to learn the echo path, five of silence, one to prove that the path is still
        // known.
        std::fill(played.begin() + 2 * second, played.begin() + 7 * second, 0.0f);
        const auto microphone = echoOf(played, 40, 160, 0.5f);
        const auto cleaned = cancelEcho(microphone, played, 40, rate);

        std::vector<bool> resumed(microphone.size(), false);
        // Measures from 5 ms to 50 ms after playing resumes. That is too early for a filter
        // starting from zero, so 20 dB, a hundredth of the energy, needs the weights from before
        // the pause.
        std::fill(resumed.begin() + 7 * second + 80, resumed.begin() + 7 * second + 800, true);
        const double erle = reductionDb(microphone, cleaned, resumed);
        QVERIFY2(erle >= 20.0, qPrintable(QString::number(erle)));
    }

    // The processor here picks one kernel; the others must give the same bits elsewhere.
    void everyKernelMatchesScalarSums_data()
    {
        // The column is an index, so the kernel type needs no meta-type; the test looks the kernel
        // up again in the same list. The number of rows depends on the processor.
        QTest::addColumn<int>("kernel");
        const auto kernels = detail::supportedNlmsKernels();
        for (std::size_t i = 0; i < kernels.size(); ++i)
            QTest::newRow(kernels[i].first.c_str()) << static_cast<int>(i);
    }

    void everyKernelMatchesScalarSums()
    {
        QFETCH(int, kernel);
        const auto kernels =
            detail::supportedNlmsKernels()[static_cast<std::size_t>(kernel)].second;
        // Lengths around the 32 lanes: fewer than one round, 3 rounds and 4 left over, 13 rounds
        // and 25 left over, and exactly 15 rounds.
        for (const std::size_t n : {16, 100, 441, 480}) {
            const auto w = whiteNoise(n, 0.2f, static_cast<std::uint32_t>(n));
            const auto v = whiteNoise(n, 0.7f, static_cast<std::uint32_t>(n + 1));
            const auto sums = kernels.predictAndMeasure(w.data(), v.data(), n);
            // The bits are compared as integers because QCOMPARE accepts floats that are merely
            // close.
            QCOMPARE(std::bit_cast<std::uint32_t>(sums.prediction),
                     std::bit_cast<std::uint32_t>(laneSum(v.data(), w.data(), n)));
            QCOMPARE(std::bit_cast<std::uint32_t>(sums.energy),
                     std::bit_cast<std::uint32_t>(laneSum(v.data(), v.data(), n)));

            const float leak = std::bit_cast<float>(0x3F7FFE09u);
            auto adapted = w;
            kernels.adapt(adapted.data(), v.data(), n, leak, 0.013f);
            auto expected = w;
            // Leak and step are separate operations, each rounded by itself. A kernel that fused
            // them into one multiply-add would round once less and could differ in the last bit.
            for (std::size_t k = 0; k < n; ++k) {
                expected[k] *= leak;
                expected[k] += 0.013f * v[k];
            }
            QVERIFY(bitIdentical(adapted, expected));

            const auto next = whiteNoise(n, 0.5f, static_cast<std::uint32_t>(n + 2));
            auto fused = w;
            // The combined call has to equal adapt() on the old window followed by a prediction on
            // the next one, so its sums are checked against the weights that were already updated.
            const auto nextSums =
                kernels.adaptAndPredict(fused.data(), v.data(), next.data(), n, leak, 0.013f);
            QVERIFY(bitIdentical(fused, expected));
            QCOMPARE(std::bit_cast<std::uint32_t>(nextSums.prediction),
                     std::bit_cast<std::uint32_t>(laneSum(next.data(), expected.data(), n)));
            QCOMPARE(std::bit_cast<std::uint32_t>(nextSums.energy),
                     std::bit_cast<std::uint32_t>(laneSum(next.data(), next.data(), n)));
        }
    }

    void silentSystemTrackLeavesMicrophoneUnchanged()
    {
        const auto microphone = whiteNoise(8000, 0.4f, 5);
        const std::vector<float> silence(8000, 0.0f);
        // With no reference the prediction is 0 and each output is the microphone sample itself;
        // the block guard sees equal energies and does not step in.
        QVERIFY(bitIdentical(cancelEcho(microphone, silence, 0, 16000.0), microphone));
        QVERIFY(cancelEcho({}, silence, 0, 16000.0).empty());
    }

    // Weights trained to predict 1 from a constant reference; a 0 on the microphone would
    // need an error of −1 > 4·0 + 0.01, so that sample must not adapt: the next sample then
    // sees the very same prediction.
    void divergingSampleKeepsWeights()
    {
        // At 1600 Hz the filter has 16 + 3 = 19 taps, so 400 samples are ample training. Sample
        // 400 lies in the block from 384 to 415, whose 31 ones outweigh its single large error, so
        // the guard leaves the block alone.
        const std::size_t held = 400;
        std::vector<float> microphone(500, 1.0f);
        microphone[held] = 0.0f;
        const std::vector<float> reference(500, 1.0f);

        const auto out = cancelEcho(microphone, reference, 0, 1600.0);
        // The output is microphone minus prediction and the microphone is 0 here, so the
        // prediction is the negated output.
        const float prediction = 0.0f - out[held];
        QVERIFY(prediction > 0.9f);
        QCOMPARE(out[held + 1], 1.0f - prediction);
    }

    void reducesSyntheticEchoBy15Db()
    {
        const double rate = 48000.0;
        const auto played = whiteNoise(4 * 48000, 0.3f, 6);
        const auto echo = echoOf(played, 336, 960, 0.5f);
        auto microphone = echo;
        const auto speech = addBursts(microphone, rate, 7);
        const auto lowNoise = whiteNoise(microphone.size(), 0.001f, 8);
        for (std::size_t i = 0; i < microphone.size(); ++i)
            microphone[i] += lowNoise[i];

        const std::size_t lag = estimateEchoDelay(played, microphone, rate);
        // The estimate must hit the synthetic delay exactly, since the cancelling that follows
        // relies on it.
        QCOMPARE(lag, std::size_t{336});
        const auto cleaned = cancelEcho(microphone, played, lag, rate);
        std::vector<bool> echoOnly(microphone.size());
        // The first two seconds are left out as learning time, and the bursts because they are
        // meant to survive and would count as echo that was not removed.
        for (std::size_t i = 2 * 48000; i < echoOnly.size(); ++i)
            echoOnly[i] = !speech[i];
        const double erle = reductionDb(microphone, cleaned, echoOnly);
        QVERIFY2(erle >= 15.0, qPrintable(QString::number(erle)));
    }

    void microphoneWithinWindowIsStillCancelled()
    {
        const double rate = 16000.0;
        const auto played = whiteNoise(24000, 0.3f, 9);
        const auto microphone = echoOf(played, 0, 40, 0.5f);
        // With lag 0 there is no room for the lead, so the window begins at the current sample and
        // its 192 taps still cover the echo.
        QCOMPARE(estimateEchoDelay(played, microphone, rate), std::size_t{0});
        const auto cleaned = cancelEcho(microphone, played, 0, rate);
        std::vector<bool> late(microphone.size(), false);
        std::fill(late.begin() + 8000, late.end(), true);
        QVERIFY(reductionDb(microphone, cleaned, late) >= 15.0);
    }

    // The strongest reflection arrives 1.2 ms after the direct path, so the correlation peak
    // falls behind it; the filter window must still reach back to the direct path.
    void cancelsDirectPathBeforeCorrelationPeak_data()
    {
        QTest::addColumn<bool>("speechLike");
        QTest::newRow("white noise played") << false;
        QTest::newRow("speech-like played") << true;
    }

    void cancelsDirectPathBeforeCorrelationPeak()
    {
        QFETCH(bool, speechLike);
        const double rate = 16000.0;
        const std::size_t directPath = 400;
        const auto played = speechLike ? ketravo::test::speechLike(6 * 16000, rate, 120.0f, 0.1f, 5)
                                       : whiteNoise(6 * 16000, 0.2f, 5);
        const auto microphone =
            ketravo::test::convolve(played, ketravo::test::roomResponse(rate), directPath);
        const std::size_t lag = estimateEchoDelay(played, microphone, rate);
        // Makes sure the scene poses the problem: 1.2 ms is about 19 samples, so the peak falls
        // near 419. A window reaching 32 samples back starts near 387, ahead of the direct path at
        // 400.
        QVERIFY2(lag > directPath, qPrintable(QString::number(lag)));

        const auto cleaned = cancelEcho(microphone, played, lag, rate);
        std::vector<bool> late(microphone.size(), false);
        std::fill(late.begin() + 2 * 16000, late.end(), true);
        const double erle = reductionDb(microphone, cleaned, late);
        QVERIFY2(erle >= 20.0, qPrintable(QString::number(erle)));
    }

    // Speech-like played audio pauses and restarts, and a near-end talker over it pulls the
    // filter off the echo; whatever it learns, no block may come out louder than it went in.
    void neverLouderThanMicrophone_data()
    {
        QTest::addColumn<bool>("doubleTalk");
        QTest::addColumn<float>("nearEndDb");
        // The level is unused in this row, because addDoubleTalk() is not called.
        QTest::newRow("speech-like far end alone") << false << 0.0f;
        QTest::newRow("double talk at the echo's level") << true << 0.0f;
        QTest::newRow("double talk 20 dB below the echo") << true << -20.0f;
    }

    void neverLouderThanMicrophone()
    {
        QFETCH(bool, doubleTalk);
        QFETCH(float, nearEndDb);
        const double rate = 16000.0;
        auto scene = ketravo::test::speechEchoScene(8 * 16000, rate, 5);
        if (doubleTalk)
            ketravo::test::addDoubleTalk(scene, 3 * 16000, 6 * 16000, nearEndDb, 9);
        const std::size_t lag = estimateEchoDelay(scene.played, scene.microphone, rate);
        const auto cleaned = cancelEcho(scene.microphone, scene.played, lag, rate);

        // Taken from the canceller so that the blocks measured here line up with the ones it
        // guards; across other boundaries the promise does not hold.
        const std::size_t block = EchoCanceller(rate).guardBlock();
        std::size_t loudest = 0;
        double loudestRatio = 0.0; // output over input energy
        for (std::size_t at = 0; at < cleaned.size(); at += block) {
            const std::size_t end = std::min(at + block, cleaned.size());
            const double ratio =
                sumOfSquares(cleaned, at, end) / sumOfSquares(scene.microphone, at, end);
            // Keeps the worst block for the failure message. A block silent on both sides gives
            // 0/0, a NaN, which fails this comparison and is passed over.
            if (ratio > loudestRatio) {
                loudestRatio = ratio;
                loudest = at;
            }
        }
        // Exactly 1.0 is allowed, since a block handed back as the microphone's own samples has
        // that ratio.
        QVERIFY2(loudestRatio <= 1.0, qPrintable(QStringLiteral("block at %1 s: %2 dB louder")
                                                     .arg(static_cast<double>(loudest) / rate)
                                                     .arg(10.0 * std::log10(loudestRatio))));
    }
};

QTEST_GUILESS_MAIN(TestEchoCanceller)
#include "test_echo_canceller.moc"
