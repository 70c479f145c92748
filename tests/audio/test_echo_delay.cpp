/*
 * Compares two ways of finding how late played audio comes back in a microphone signal:
 * estimateEchoDelay must return the same lag as directEchoDelay. Each data row holds a reference,
 * a signal, a sample rate and the lag expected from how the signals were built. The rows cover
 * plain echoes, ties between lags, silence and tracks too short for a full search. A last test
 * checks the estimate alone at 48 kHz, with bursts over the echo.
 */
#include "ketravo/audio/echo_delay.h"
#include "test_signals.h"

#include <QTest>
#include <cmath>

using namespace ketravo::audio;
using namespace ketravo::audio::test;

// Lets QTest store a vector of samples in a data column and fetch it again.
Q_DECLARE_METATYPE(std::vector<float>)

namespace {

// Rounding decides between lags that tie in exact arithmetic; only the agreement matters.
constexpr int anyLag = -1;

std::vector<float> periodic(std::size_t count, std::size_t period, std::size_t shift, bool square)
{
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The shift moves the wave earlier. With period 40 and shift 13 the signal matches the
        // reference at lag 40 - 13 = 27, and its inverse matches at 27 - 20 = 7.
        const std::size_t phase = (i + shift) % period;
        out[i] = square ? (phase < period / 2 ? 1.0f : -1.0f)
                        : static_cast<float>(std::sin(6.283185307179586 * phase / period));
    }
    return out;
}

// Takes `a` by value and returns the changed copy; `b` must be at least as long as `a`.
std::vector<float> plus(std::vector<float> a, const std::vector<float>& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

} // namespace

class TestEchoDelay : public QObject
{
    Q_OBJECT

private slots:
    void fftSearchEqualsDirectSum_data()
    {
        QTest::addColumn<std::vector<float>>("reference");
        QTest::addColumn<std::vector<float>>("signal");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("lag");

        const auto played = whiteNoise(4000, 0.5f, 11);
        QTest::newRow("noise echo")
            << played << plus(echoOf(played, 137, 40, 0.6f), whiteNoise(4000, 0.05f, 12)) << 2000.0
            << 137;
        // One tap and a negative gain make a pure inverted copy, so lag 250 is found only if the
        // search compares magnitudes.
        auto inverted = echoOf(played, 250, 1, -0.8f);
        QTest::newRow("inverted echo, largest |c|") << played << inverted << 2000.0 << 250;
        QTest::newRow("constant: every lag ties")
            << std::vector<float>(2000, 0.25f) << std::vector<float>(2000, 1.0f) << 1000.0 << 0;
        // Half a period off, the inverted match ties too and comes first.
        QTest::newRow("square wave: periodic ties")
            << periodic(1500, 40, 0, true) << periodic(2000, 40, 13, true) << 1000.0 << 7;
        QTest::newRow("sine: near ties")
            << periodic(1500, 50, 0, false) << periodic(2000, 50, 20, false) << 1000.0 << anyLag;
        // The echo is 90 samples late, yet the row expects 0, because the first 1500 played
        // samples hold nothing to match.
        auto lateStart = whiteNoise(3000, 0.5f, 13);
        std::fill(lateStart.begin(), lateStart.begin() + 1500, 0.0f);
        QTest::newRow("played audio silent for 1.5 s")
            << lateStart << echoOf(lateStart, 90, 1, 0.5f) << 1000.0 << 0;
        QTest::newRow("silent microphone")
            << played << std::vector<float>(4000, 0.0f) << 2000.0 << 0;
        QTest::newRow("reference shorter than 9")
            << whiteNoise(8, 0.5f, 14) << whiteNoise(100, 0.5f, 15) << 1000.0 << 0;
        QTest::newRow("microphone no longer than the window")
            << whiteNoise(1500, 0.5f, 16) << whiteNoise(1500, 0.5f, 17) << 1000.0 << 0;
        const auto shortPlayed = whiteNoise(800, 0.5f, 18);
        QTest::newRow("short tracks: window and lags shrink")
            << std::vector<float>(shortPlayed.begin(), shortPlayed.begin() + 600)
            << echoOf(shortPlayed, 5, 1, 1.0f) << 1000.0 << 5;
        // At 16 kHz, 112 samples are 7 ms.
        const auto wide = whiteNoise(32000, 0.5f, 19);
        QTest::newRow("16 kHz, full search")
            << wide << plus(echoOf(wide, 112, 320, 0.5f), whiteNoise(32000, 0.1f, 20)) << 16000.0
            << 112;
    }

    void fftSearchEqualsDirectSum()
    {
        QFETCH(std::vector<float>, reference);
        QFETCH(std::vector<float>, signal);
        QFETCH(double, rate);
        QFETCH(int, lag);

        const std::size_t direct = directEchoDelay(reference, signal, rate);
        QCOMPARE(estimateEchoDelay(reference, signal, rate), direct);
        // Checking the direct sum against the known lag catches an error that both searches share.
        if (lag != anyLag)
            QCOMPARE(direct, static_cast<std::size_t>(lag));
    }

    void findsSevenMillisecondsAt48kHz()
    {
        const auto played = whiteNoise(2 * 48000, 0.3f, 21);
        auto microphone = echoOf(played, 336, 960, 0.5f);
        addBursts(microphone, 48000.0, 22);
        QCOMPARE(estimateEchoDelay(played, microphone, 48000.0), std::size_t{336});
    }
};

QTEST_GUILESS_MAIN(TestEchoDelay)
#include "test_echo_delay.moc"
