/*
 * Tests the path from a microphone and a system recording to a cleaned track and a mix. Tests
 * write synthetic WAV files into a temporary directory, run renderMeetingMix or mixdownMeeting on
 * them, and check the samples, the output files or the error code. The streamed result is compared
 * with one computed from whole tracks through loadTrack, estimateEchoDelay and cancelEcho. The AAC
 * test also needs the ffprobe program to be installed.
 */
#include "ketravo/audio/echo_canceller.h"
#include "ketravo/audio/echo_delay.h"
#include "ketravo/audio/meeting_mixdown.h"
#include "ketravo/audio/processing_error.h"
#include "ketravo/audio/track_reader.h"
#include "test_signals.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

using namespace ketravo::audio;
using namespace ketravo::audio::test;

namespace {

// Keeps the written samples in order in one vector, so results from different chunk sizes can be
// compared directly.
struct Collector : SampleSink
{
    std::vector<float> samples;
    void write(const float* s, std::size_t count) override
    {
        samples.insert(samples.end(), s, s + count);
    }
};

struct Tracks
{
    std::vector<float> microphone; // as recorded, possibly interleaved
    std::vector<float> system;
};

// A meeting at 48 kHz: the microphone hears the played noise 7 ms late, plus its own bursts.
Tracks meeting(std::size_t micFrames, std::size_t systemFrames)
{
    // The noise is as long as the longer track, and each track is then cut to its own length. With
    // 120000 microphone and 80000 system frames, the microphone goes on hearing echo after the
    // system track has ended.
    const auto played = whiteNoise(std::max(micFrames, systemFrames), 0.3f, 1);
    auto heard = echoOf(played, 336, 480, 0.5f);
    addBursts(heard, 48000.0, 2);
    heard.resize(micFrames);
    return {heard, std::vector<float>(played.begin(), played.begin() + systemFrames)};
}

} // namespace

class TestMixdown : public QObject
{
    Q_OBJECT

private slots:
    // A fresh directory per test: a file left by one must not satisfy the next.
    void init()
    {
        // Replacing the value destroys the previous QTemporaryDir, which deletes its directory and
        // files.
        _dir.emplace();
        QVERIFY(_dir->isValid());
    }

    void streamingEqualsWholeTracks_data()
    {
        QTest::addColumn<int>("micFrames");
        QTest::addColumn<int>("systemFrames");
        QTest::addColumn<int>("micRate");
        QTest::addColumn<int>("chunk");
        QTest::newRow("microphone longer") << 120000 << 80000 << 48000 << 4096;
        QTest::newRow("system longer") << 50000 << 110000 << 48000 << 4096;
        QTest::newRow("odd chunks") << 120000 << 80000 << 48000 << 999;
        QTest::newRow("sample by sample") << 30000 << 20000 << 48000 << 1;
        // The same samples are only labelled 44.1 kHz, so loading stretches 100000 frames to about
        // 108844 at 48 kHz. That moves the echo away from 336 samples, which is why the test
        // compares with a computed lag and not a fixed one.
        QTest::newRow("microphone at 44.1 kHz") << 100000 << 100000 << 44100 << 4096;
        QTest::newRow("microphone within the delay window") << 60000 << 100000 << 48000 << 4096;
        QTest::newRow("empty microphone") << 0 << 30000 << 48000 << 4096;
    }

    void streamingEqualsWholeTracks()
    {
        QFETCH(int, micFrames);
        QFETCH(int, systemFrames);
        QFETCH(int, micRate);
        QFETCH(int, chunk);
        const auto tracks = meeting(micFrames, systemFrames);
        writeTrack(path("mic.wav"), tracks.microphone, micRate);
        writeTrack(path("system.wav"), tracks.system, 48000);

        Collector cleaned, mix;
        const auto stats =
            renderMeetingMix({path("mic.wav"), path("system.wav")}, cleaned, mix, chunk);

        // Both tracks are brought to 48 kHz before the lag is estimated, so the lag counts samples
        // at that rate.
        const auto microphone = loadTrack(path("mic.wav"), 48000.0);
        const auto system = loadTrack(path("system.wav"), 48000.0);
        // The argument order differs between the two calls: the estimate takes the system track
        // first, cancelEcho the microphone first.
        const std::size_t lag = estimateEchoDelay(system, microphone, 48000.0);
        const auto expectedCleaned = cancelEcho(microphone, system, lag, 48000.0);
        // The mix lasts one second (48000 samples) longer than the longer track, padded with
        // silence: 120000 and 80000 frames give 168000. The two tracks are summed without scaling
        // or limiting.
        std::vector<float> expectedMix(std::max(microphone.size(), system.size()) + 48000, 0.0f);
        for (std::size_t i = 0; i < expectedCleaned.size(); ++i)
            expectedMix[i] += expectedCleaned[i];
        for (std::size_t i = 0; i < system.size(); ++i)
            expectedMix[i] += system[i];

        // The lag is compared first, since a wrong one would also change the samples and hide the
        // cause. The sample vectors must then match exactly, with no tolerance for rounding.
        QCOMPARE(stats.lag, lag);
        QCOMPARE(cleaned.samples, expectedCleaned);
        QCOMPARE(mix.samples, expectedMix);
        QCOMPARE(stats.frames, expectedMix.size());
    }

    // With nothing played there is no echo to remove, so the canceller must pass the microphone
    // through bit for bit and not merely closely.
    void silentSystemTrackMixesMicrophoneUnchanged()
    {
        const auto microphone = whiteNoise(60000, 0.4f, 3);
        writeTrack(path("mic.wav"), microphone, 48000);
        writeTrack(path("system.wav"), std::vector<float>(60000, 0.0f), 48000);
        Collector cleaned, mix;
        const auto stats = renderMeetingMix({path("mic.wav"), path("system.wav")}, cleaned, mix);
        QCOMPARE(stats.lag, std::size_t{0});
        QCOMPARE(cleaned.samples, microphone);
        // Only the first 60000 samples are compared, because the mix runs on past the end of the
        // tracks.
        QCOMPARE(std::vector<float>(mix.samples.begin(), mix.samples.begin() + 60000), microphone);
    }

    void writesAacFile()
    {
        // The microphone lasts 2 s and the system track 1.5 s. The longer one plus the extra
        // second gives the 3000 ms expected below.
        const auto tracks = meeting(96000, 72000);
        writeTrack(path("mic.wav"), tracks.microphone, 48000);
        writeTrack(path("system.wav"), tracks.system, 48000);
        const MeetingFiles files{
            {path("mic.wav"), path("system.wav")}, path("cleaned.wav"), path("meeting.m4a")};

        const auto result = mixdownMeeting(files);

        QCOMPARE(result.lag, std::size_t{336});
        QCOMPARE(result.durationMs, std::int64_t{3000});
        QCOMPARE(result.sizeBytes,
                 static_cast<std::uint64_t>(QFileInfo(_dir->filePath("meeting.m4a")).size()));
        // The cleaned track keeps the microphone's length of 96000 samples; the extra second
        // belongs to the mix alone.
        QCOMPARE(loadTrack(files.cleaned, 48000.0).size(), std::size_t{96000});

        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-show_entries",
                                "stream=codec_name,sample_rate,channels:format=duration", "-of",
                                "default=noprint_wrappers=1", _dir->filePath("meeting.m4a")});
        // This is false both when ffprobe cannot be started and when it takes longer than 10 s.
        QVERIFY2(probe.waitForFinished(10000), "ffprobe did not run");
        QCOMPARE(probe.exitCode(), 0);
        const QString out = QString::fromUtf8(probe.readAllStandardOutput());
        QVERIFY2(out.contains("codec_name=aac"), qPrintable(out));
        QVERIFY2(out.contains("sample_rate=48000"), qPrintable(out));
        QVERIFY2(out.contains("channels=1"), qPrintable(out));
        // Takes everything after the first "duration=", which works because ffprobe prints the
        // format section after the streams. Text that is not a number becomes 0 and fails the next
        // check.
        const auto duration = out.section("duration=", 1).trimmed().toDouble();
        // AAC codes blocks of 1024 samples, about 21 ms at 48 kHz, so the file's duration may
        // differ a little from 3 s.
        QVERIFY2(std::abs(duration - 3.0) < 0.03, qPrintable(out));
    }

    void badTracksFailConversionAndKeepFiles_data()
    {
        QTest::addColumn<bool>("badMicrophone");
        QTest::addColumn<QByteArray>("contents");
        const QByteArray notAudio = QByteArray("not a recording\n").repeated(64);
        QTest::newRow("empty microphone file") << true << QByteArray();
        QTest::newRow("non-audio microphone file") << true << notAudio;
        QTest::newRow("empty system file") << false << QByteArray();
        QTest::newRow("non-audio system file") << false << notAudio;
        // "truncate" is a marker for the test body, not contents to write: it shortens the valid
        // recording instead of replacing it.
        QTest::newRow("truncated system file") << false << QByteArray("truncate");
    }

    void badTracksFailConversionAndKeepFiles()
    {
        QFETCH(bool, badMicrophone);
        QFETCH(QByteArray, contents);
        const auto tracks = meeting(48000, 48000);
        writeTrack(path("mic.wav"), tracks.microphone, 48000);
        writeTrack(path("system.wav"), tracks.system, 48000);
        const QString bad = _dir->filePath(badMicrophone ? "mic.wav" : "system.wav");
        QFile file(bad);
        // ReadWrite keeps the existing recording, which the truncation case needs; WriteOnly alone
        // would empty the file on opening.
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (contents == "truncate") {
            // A float sample takes 4 bytes and 1001 = 250 * 4 + 1, so the file ends in the middle
            // of a sample.
            QVERIFY(file.resize(file.size() - 1001));
        } else {
            QVERIFY(file.resize(0));
            file.write(contents);
        }
        file.close();
        // Taken after close, when the contents have been flushed, so that the later comparison
        // shows whether the failed mixdown changed the bad file.
        const qint64 badSize = QFileInfo(bad).size();

        QCOMPARE(failureCode(defaultFiles()), QStringLiteral("audioConversionFailed"));
        QCOMPARE(QFileInfo(bad).size(), badSize);
        QVERIFY(QFileInfo::exists(_dir->filePath("mic.wav")));
        QVERIFY(QFileInfo::exists(_dir->filePath("system.wav")));
        QVERIFY(!QFileInfo::exists(_dir->filePath("meeting.m4a")));
    }

    void unwritableOutputFailsMixdown()
    {
        const auto tracks = meeting(48000, 48000);
        writeTrack(path("mic.wav"), tracks.microphone, 48000);
        writeTrack(path("system.wav"), tracks.system, 48000);
        auto files = defaultFiles();
        // Nothing creates this directory. Both inputs are valid, so the failure has to come from
        // the output and carry a different code from that of bad tracks.
        files.output = path("missing-dir/meeting.m4a");
        QCOMPARE(failureCode(files), QStringLiteral("mixdownFailed"));
        QVERIFY(QFileInfo::exists(_dir->filePath("mic.wav")));
        QVERIFY(QFileInfo::exists(_dir->filePath("system.wav")));
    }

private:
    // Usable only once init() has filled `_dir`.
    std::string path(const char* name) const { return _dir->filePath(name).toStdString(); }

    MeetingFiles defaultFiles() const
    {
        return {{path("mic.wav"), path("system.wav")}, path("cleaned.wav"), path("meeting.m4a")};
    }

    // Returns an empty string when the mixdown succeeds, so a comparison with an expected code
    // then fails. Exceptions of other types are not caught here and reach the test framework.
    static QString failureCode(const MeetingFiles& files)
    {
        try {
            mixdownMeeting(files);
        } catch (const ProcessingError& error) {
            return QString::fromUtf8(error.what());
        }
        return {};
    }

    // Optional so that init() can replace the directory before each test; the last one is deleted
    // along with the test object.
    std::optional<QTemporaryDir> _dir;
};

QTEST_GUILESS_MAIN(TestMixdown)
#include "test_mixdown.moc"
