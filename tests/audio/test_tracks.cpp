/*
 * Tests reading recordings through loadTrack and TrackReader: mixing channels down to mono,
 * resampling to 48 kHz, reading in chunks and rejecting damaged files. Tests write their input
 * with writeTrack or as raw bytes, then compare what is loaded with known samples, levels or
 * lengths. All tests share one temporary directory and reuse some file names, so each writes its
 * input before reading it.
 */
#include "ketravo/audio/processing_error.h"
#include "ketravo/audio/track_reader.h"
#include "test_signals.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace ketravo::audio;
using namespace ketravo::audio::test;

namespace {

// The first channel has amplitude 0.5 and the others 0.1, so a stereo average of 0.3 can be told
// from either channel alone.
std::vector<float> sine(std::size_t count, double frequency, double rate, int channels)
{
    std::vector<float> out(count * channels);
    for (std::size_t i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = static_cast<float>(
                (c == 0 ? 0.5 : 0.1) * std::sin(6.283185307179586 * frequency * i / rate));
    return out;
}

// `to` must be greater than `from` and within the vector.
double rms(const std::vector<float>& s, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

} // namespace

class TestTracks : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(_dir.isValid()); }

    void monoAt48kHzLoadsUnchanged()
    {
        const auto samples = whiteNoise(10000, 0.5f, 1);
        writeTrack(path("mono.wav"), samples, 48000);
        // Exact equality holds because the WAV stores floats and the rate already matches, so no
        // step may alter a sample.
        QCOMPARE(loadTrack(path("mono.wav"), 48000.0), samples);
    }

    void channelsAreAveraged()
    {
        const std::vector<float> stereo{1.0f, 0.5f, -0.25f, 0.25f, 0.0f, 0.0f};
        writeTrack(path("stereo.wav"), stereo, 48000, 2);
        // For example, (1.0 + 0.5) / 2 = 0.75. These values are exact in binary, so the comparison
        // needs no tolerance.
        const std::vector<float> mono{0.75f, 0.0f, 0.0f};
        QCOMPARE(loadTrack(path("stereo.wav"), 48000.0), mono);
    }

    void resamplesWithoutLosingTheEnd_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("44.1 kHz mono") << 44100 << 1;
        QTest::newRow("16 kHz stereo") << 16000 << 2;
        QTest::newRow("96 kHz mono") << 96000 << 1;
    }

    void resamplesWithoutLosingTheEnd()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        // One and a half seconds at any rate: 66150 frames at 44.1 kHz must become 72000 at 48
        // kHz, give or take one.
        const std::size_t frames = static_cast<std::size_t>(rate) * 3 / 2;
        writeTrack(path("in.wav"), sine(frames, 1000.0, rate, channels), rate, channels);

        const auto loaded = loadTrack(path("in.wav"), 48000.0);
        QVERIFY2(std::abs(static_cast<double>(loaded.size()) - 72000.0) <= 1.0,
                 qPrintable(QString::number(loaded.size())));
        // A sine's RMS is its amplitude over the square root of 2: about 0.354 for mono and 0.212
        // for the stereo average.
        const double expected = (channels == 1 ? 0.5 : 0.3) / std::sqrt(2.0);
        // Leaves out about 1000 samples at each end, where the resampling filter meets the edge of
        // the signal. The check after it covers the final 48 samples, one full period of the 1 kHz
        // tone.
        QVERIFY(std::abs(rms(loaded, 1000, 71000) - expected) < 0.01 * expected);
        // The last millisecond is there, not drained away.
        QVERIFY(rms(loaded, loaded.size() - 48, loaded.size()) > 0.5 * expected);
    }

    void readingIsIndependentOfChunks()
    {
        writeTrack(path("in.wav"), whiteNoise(30011, 0.5f, 2), 44100);
        const auto whole = loadTrack(path("in.wav"), 48000.0);
        // The sizes run from a single sample to more than the whole track, which is about 32665
        // samples after resampling. The reader has to carry its resampling state across calls for
        // the pieces to match.
        for (const std::size_t chunk : {1, 999, 65536}) {
            TrackReader reader(path("in.wav"), 48000.0);
            std::vector<float> pieces;
            std::vector<float> buffer(chunk);
            // A read may fill only part of the buffer, so just `n` samples are kept; 0 marks the
            // end.
            while (const std::size_t n = reader.read(buffer.data(), chunk))
                pieces.insert(pieces.end(), buffer.begin(), buffer.begin() + n);
            QCOMPARE(pieces, whole);
        }
    }

    void trackWithoutFramesIsEmpty()
    {
        // A valid file with no samples loads as an empty track, whereas a file of zero bytes is an
        // error in the rows below.
        writeTrack(path("none.wav"), {}, 44100);
        QVERIFY(loadTrack(path("none.wav"), 48000.0).empty());
    }

    void badFilesFailConversion_data()
    {
        QTest::addColumn<QByteArray>("contents");
        // The damaged rows are cut from a real recording, so they begin with genuine header bytes.
        writeTrack(path("good.wav"), whiteNoise(4000, 0.5f, 3), 48000);
        QFile good(_dir.filePath("good.wav"));
        QVERIFY(good.open(QIODevice::ReadOnly));
        const QByteArray bytes = good.readAll();
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("cut inside the header") << bytes.left(30);
        // Half the file is far beyond the header, so the header is whole but the samples it
        // announces are not all there.
        QTest::newRow("cut inside the samples") << bytes.left(bytes.size() / 2 + 1);
        QTest::newRow("not audio") << QByteArray("{\"notes\": []}\n").repeated(50);
    }

    void badFilesFailConversion()
    {
        QFETCH(QByteArray, contents);
        QFile file(_dir.filePath("bad.wav"));
        // WriteOnly empties an existing file, so nothing from the previous row remains.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        try {
            loadTrack(path("bad.wav"), 48000.0);
            // Reached only if loading did not throw; it records the failure and leaves the test.
            QFAIL("no error");
        } catch (const ProcessingError& error) {
            QCOMPARE(error.code(), ProcessingError::Code::audioConversionFailed);
            // The text must equal the code's name, as callers may read the error through what()
            // alone.
            QCOMPARE(QString(error.what()), QStringLiteral("audioConversionFailed"));
        }
    }

private:
    std::string path(const char* name) const { return _dir.filePath(name).toStdString(); }
    QTemporaryDir _dir;
};

QTEST_GUILESS_MAIN(TestTracks)
#include "test_tracks.moc"
