// PlatformRecorder on the test session's sound server: a tone played into the null sink is
// recorded from its microphone into the voice-note format; a missing server fails the start
// with the server's own words.

#include "audio_probe.h"
#include "await_task.h"
#include "log_capture.h"
#include "platform/linux/platform_recorder.h"
#include "recording/recording_controller.h"
#include "spin_until.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>

using namespace ketravo;
using namespace ketravo::test;
using namespace std::chrono_literals;

namespace {

// Lets the start reach the recorder even when no sound server answers the permission check,
// as when the server goes away between the check and the start.
class PermittedRecorder final : public Recorder
{
public:
    // Skips the recorder's own check, which answers false without a server, so that the controller
    // goes on to inner.start() and its failure can be seen.
    QCoro::Task<bool> hasPermission() override { co_return true; }
    QCoro::Task<void> start(QString path) override { return inner.start(std::move(path)); }
    QCoro::Task<RecordingResult> stop() override { return inner.stop(); }

    // The real recorder: start and stop pass through to it unchanged, so a failure message is its
    // own.
    PlatformRecorder inner;
};

} // namespace

// Runs the real recorder against the session's sound server, so the tests take real time and need
// ffprobe as well as the sound tools.
class TestPlatformRecorder : public QObject
{
    Q_OBJECT

private slots:
    void recordsTheMicrophoneAsAVoiceNote()
    {
        QTemporaryDir root;
        const QString tone = root.filePath(QStringLiteral("tone.wav"));
        writeTone(tone, 440, 6);
        // Nothing in this test creates data/recordings, so the start also has to cope with a path
        // whose directories do not exist yet.
        const QString path = root.filePath(QStringLiteral("data/recordings/rec_tone.m4a"));
        PlatformRecorder recorder;
        QVERIFY(awaitTask(recorder.hasPermission()));

        const MicrophoneWarmup warmup;
        // The start waits until the microphone delivers sound, because the duration check below
        // leaves only 300 ms of slack.
        QVERIFY(spinUntil([&] { return warmup.flowing(); }));
        LogCapture log;
        awaitTask(recorder.start(path));
        QElapsedTimer recording;
        // The clock starts once start() has completed, so the 3000 ms waited for below lie wholly
        // inside the recording.
        recording.start();
        // The tone lasts 6 seconds and the recording about 3, so the player cannot run dry before
        // the stop.
        const std::unique_ptr<QProcess> player = playIntoSink(tone);
        QVERIFY(spinUntil([&] { return recording.elapsed() >= 3000; }));
        const RecordingResult result = awaitTask(recorder.stop());
        player->kill();
        player->waitForFinished();

        QCOMPARE(result.path, path);
        // The lower bound is the time waited above; the upper one allows 300 ms for polling and
        // for the stop itself.
        QVERIFY(result.duration >= 3000ms && result.duration < 3300ms);
        QCOMPARE(result.sizeBytes, QFileInfo(path).size());
        QCOMPARE(result.mimeType, QStringLiteral("audio/m4a"));
        QVERIFY(log.contains(QStringLiteral("[Recorder] start → ") + path));
        QVERIFY(log.contains(QStringLiteral("[Recorder] started (isRecording=true)")));
        // In "%2b" the placeholder is %2 and the b stays as the unit: 48000 bytes would read
        // "size=48000b". The duration is logged in whole seconds, so anything from 3000 to 3299 ms
        // reads 3s.
        QVERIFY(log.contains(
            QStringLiteral("[Recorder] stopped: path=%1 exists=true size=%2b duration=3s")
                .arg(path)
                .arg(result.sizeBytes)));

        const QJsonObject probe = ffprobe(path);
        const QJsonObject stream = probe[QStringLiteral("streams")].toArray().at(0).toObject();
        QCOMPARE(stream[QStringLiteral("codec_name")].toString(), QStringLiteral("aac"));
        QCOMPARE(stream[QStringLiteral("profile")].toString(), QStringLiteral("LC"));
        QCOMPARE(stream[QStringLiteral("sample_rate")].toString(), QStringLiteral("44100"));
        QCOMPARE(stream[QStringLiteral("channels")].toInt(), 1);
        const double duration =
            probe[QStringLiteral("format")][QStringLiteral("duration")].toString().toDouble();
        // Checks the length written in the file, apart from the one the recorder reported; 3.15
        // passes, 3.25 does not.
        QVERIFY2(std::abs(duration - 3.0) <= 0.2, qPrintable(QString::number(duration)));
        const double bitRate = stream[QStringLiteral("bit_rate")].toString().toDouble();
        // A band, not one value, because an encoder's average rate shifts with the sound and the
        // length.
        QVERIFY2(bitRate > 110000 && bitRate < 145000, qPrintable(QString::number(bitRate)));

        // The tone, not silence, once the player has reached the sink.
        std::vector<float> samples = decode(path);
        // Takes samples 44100 up to 88200, the second from 1.0 s to 2.0 s. The first second is
        // left out because the player starts after the recorder. The duration check above makes
        // sure that the file is long enough for both iterators.
        const std::vector<float> middle(samples.begin() + 44100, samples.begin() + 2 * 44100);
        // The level rules out silence; the share at 440 Hz in the next check rules out noise that
        // is merely loud.
        QVERIFY2(rms(middle) > 0.05, qPrintable(QString::number(rms(middle))));
        QVERIFY2(toneShare(middle, 440) > 0.8, qPrintable(QString::number(toneShare(middle, 440))));
    }

    void missingSoundServerFailsTheStart()
    {
        // The environment belongs to the whole process, so the old value is kept to be put back.
        const QByteArray server = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nonexistent/ketravo/pulse/native");
        QTemporaryDir root;
        RecordingFiles files(root.filePath(QStringLiteral("recordings")));
        SystemRecordingTimers timers;

        // Asked directly, the recorder denies permission when no server answers; this is why the
        // controller below gets a PermittedRecorder.
        PlatformRecorder plain;
        const bool permitted = awaitTask(plain.hasPermission());

        PermittedRecorder recorder;
        RecordingController controller(recorder, files, timers);
        const std::optional<RecordingResult> result = awaitTask(controller.startAndAwait());
        // Put back before the first check, because a failing QVERIFY returns from the slot at once
        // and would leave the changed address in place for whatever runs next.
        qputenv("PULSE_SERVER", server);

        QVERIFY(!permitted);
        QCOMPARE(result, std::nullopt);
        // The controller puts its own words in front of the recorder's exception text, "connect:
        // Connection refused".
        QCOMPARE(controller.error(),
                 std::optional(
                     QStringLiteral("Could not start recording: connect: Connection refused")));
        // A start that failed must leave no mark, or the next launch would try to recover a
        // recording that never began.
        QVERIFY(files.unsavedRecordings().isEmpty());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestPlatformRecorder)
#include "test_platform_recorder.moc"
