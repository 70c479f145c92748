// The meeting recorder on the test session's PulseAudio, with two null sinks of
// its own: "meet_speakers" stands in for the speakers (its monitor is the system
// audio) and "meet_room" for the room, whose monitor feeds the microphone
// "meet_mic". The far end's speech plays into the speakers; the room carries the
// same speech 30 ms late and attenuated, plus the user's own voice.

#include "await_task.h"
#include "meeting_recorder.h"
#include "meeting_tracks.h"
#include "speech_scenes.h"
#include "spin_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <csignal>
#include <ketravo/audio/meeting_mixdown.h>
#include <ketravo/audio/track_reader.h>
#include <ketravo/audio/track_writer.h>
#include <ketravo/runtime/event_channel.h>
#include <ketravo/runtime/method_channel.h>

using namespace ketravo;
using test::spinUntil;

namespace {

// Samples per second of all generated and loaded audio, so times become indexes by multiplication:
// 3 * rate is 144000, three seconds in.
constexpr int rate = 48000;
const QString recorderChannel = QStringLiteral("kt.meetingrecorder");

// Blocks for at most 20 seconds and returns the trimmed standard output. The exit status is not
// looked at, so a caller that cares about failure must check for empty output.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Closes the writer before returning, so the file is complete when a player opens it.
void writeWav(const QString& path, const std::vector<float>& samples)
{
    audio::TrackWriter writer(path.toStdString(), rate);
    writer.write(samples.data(), samples.size());
    writer.close();
}

// Samples arrive in blocks of any size and are appended in order, so afterwards an index divided
// by the rate is a time in seconds.
struct Collector : audio::SampleSink
{
    void write(const float* samples, std::size_t count) override
    {
        collected.insert(collected.end(), samples, samples + count);
    }
    std::vector<float> collected;
};

// Sum of squares over the half-open range, cut off at the end of the data; a range wholly past the
// end gives 0. It is not divided by the length, so only equally long ranges can be compared.
double energy(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i) {
        sum += double(samples[i]) * samples[i];
    }
    return sum;
}

// ffprobe's view of a media file: "key=value" lines of its stream and format.
QMap<QString, QString> probe(const QString& path)
{
    QMap<QString, QString> values;
    const QString out = run(QStringLiteral("ffprobe"),
                            {"-v", "error", "-show_entries",
                             "stream=codec_name,sample_rate,channels,bit_rate:format=duration",
                             "-of", "default=noprint_wrappers=1", path});
    for (const QString& line : out.split('\n')) {
        // Everything after the first "=" is the value. If ffprobe prints nothing, lookups return
        // empty strings and the callers' comparisons fail.
        values.insert(line.section('=', 0, 0), line.section('=', 1));
    }
    return values;
}

// Run as a child: records into DIRECTORY until killed.
int recordUntilKilled(int argc, char** argv)
{
    // This path replaces the test run, so it needs an application object and event loop of its
    // own.
    QCoreApplication app(argc, argv);
    host::MeetingRecorder recorder(QString::fromLocal8Bit(argv[2]));
    // The lambda is a named object on purpose: the coroutine reaches its captures through it after
    // every suspension, so it must live as long as the task.
    auto started = [&]() -> QCoro::Task<void> {
        co_await recorder.start(QString::fromLocal8Bit(argv[3]));
        // Printed only once start() has completed, because the parent takes this word as the sign
        // that tracks are being written. Into a pipe the output is buffered, so without the flush
        // the parent would wait in vain.
        std::printf("recording\n");
        std::fflush(stdout);
    };
    auto task = started();
    return app.exec();
}

} // namespace

// The audio devices are loaded once for the whole run, while directory, messenger and recorder are
// new for each test. Most tests go through _call(), over the channel the app uses; a few use the
// recorder or its track functions directly.
class TestMeetingRecorder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void recordsCleansAndMixesAMeeting();
    void startFailures_data();
    void startFailures();
    void startTwiceStopTwice();
    void durationIsTheRecordingLength();
    void killedRecorderLeavesATrackPairThatBecomesOneMeeting();

private:
    QVariant _call(const QString& method, const QVariant& arguments = {});

    // Indexes of the loaded modules, newest first, which is the order to unload them in.
    QStringList _modules;
    std::unique_ptr<QTemporaryDir> _directory;
    QString _recordings;
    std::unique_ptr<runtime::BinaryMessenger> _messenger;
    std::unique_ptr<host::MeetingRecorder> _recorder;
};

void TestMeetingRecorder::initTestCase()
{
    // The order counts: the remapped microphone names the monitor of meet_room as its master, so
    // that sink must exist first.
    for (const QStringList& module :
         {QStringList{"module-null-sink", "sink_name=meet_speakers", "rate=48000", "channels=1"},
          QStringList{"module-null-sink", "sink_name=meet_room", "rate=48000", "channels=1"},
          QStringList{"module-remap-source", "source_name=meet_mic", "master=meet_room.monitor",
                      "channels=1"}}) {
        // pactl prints the index of the module it loaded; empty output means that loading failed.
        const QString index = run(QStringLiteral("pactl"), QStringList{"load-module"} + module);
        QVERIFY2(!index.isEmpty(), qPrintable(module.join(' ')));
        _modules.prepend(index);
    }
    // The recorder is given no device names, so the session's defaults decide what it hears.
    run(QStringLiteral("pactl"), {"set-default-sink", "meet_speakers"});
    run(QStringLiteral("pactl"), {"set-default-source", "meet_mic"});
}

void TestMeetingRecorder::cleanupTestCase()
{
    // The session gets its own defaults back before the devices now serving as defaults disappear.
    run(QStringLiteral("pactl"), {"set-default-sink", "ci_sink"});
    run(QStringLiteral("pactl"), {"set-default-source", "ci_mic"});
    for (const QString& module : std::as_const(_modules)) {
        run(QStringLiteral("pactl"), {"unload-module", module});
    }
}

void TestMeetingRecorder::init()
{
    _directory = std::make_unique<QTemporaryDir>();
    // A subdirectory the test does not create itself, so the recorder also has to cope with a
    // directory that is not there yet.
    _recordings = _directory->filePath(QStringLiteral("recordings"));
    _messenger = std::make_unique<runtime::BinaryMessenger>();
    _recorder = std::make_unique<host::MeetingRecorder>(_recordings);
    // Handlers sit on the host end while _call() speaks from the app end, so calls take the whole
    // way through the messenger.
    _recorder->install(_messenger->hostEnd());
}

void TestMeetingRecorder::cleanup()
{
    // Reverse order of creation: the recorder leaves before the messenger it is installed on, and
    // both before the directory is deleted.
    _recorder.reset();
    _messenger.reset();
    _directory.reset();
}

// A failed call surfaces as the channel's exception. The limit is generous because stop replies
// only after the tracks have been processed into the finished file.
QVariant TestMeetingRecorder::_call(const QString& method, const QVariant& arguments)
{
    return test::awaitTask(runtime::MethodChannel(_messenger->appEnd(), recorderChannel)
                               .invokeMethod(method, arguments),
                           std::chrono::seconds(60));
}

void TestMeetingRecorder::recordsCleansAndMixesAMeeting()
{
    // The far end talks for 4.5 s; the user joins in from 3 s on.
    const std::size_t length = rate * 9 / 2;
    // length is 48000 * 9 / 2 = 216000 samples, or 4.5 s.
    const std::vector<float> farEnd = test::speechLike(length, rate, 120.0f, 0.1f, 11);
    // 72000 samples or 1.5 s. Added from sample 144000 on, they end exactly at 216000, the length
    // of the room track, so the loop below stays within bounds. A longer voice would need a longer
    // room.
    const std::vector<float> user = test::speechLike(rate * 3 / 2, rate, 210.0f, 0.1f, 12);
    std::vector<float> room(length, 0.0f);
    // 48000 * 30 / 1000 = 1440 samples. Multiplying first keeps the integer division exact.
    const std::size_t echoDelay = rate * 30 / 1000;
    for (std::size_t i = echoDelay; i < length; ++i) {
        // Half the amplitude is about 6 dB quieter than what the speakers play. The first 1440
        // samples stay silent.
        room[i] = 0.5f * farEnd[i - echoDelay];
    }
    for (std::size_t i = 0; i < user.size(); ++i) {
        room[3 * rate + i] += user[i];
    }
    writeWav(_directory->filePath("far.wav"), farEnd);
    writeWav(_directory->filePath("room.wav"), room);

    int levels = 0;
    // Held in a variable so that the subscription lasts through the whole recording.
    runtime::EventSubscription amplitude =
        runtime::EventChannel(_messenger->appEnd(), QStringLiteral("kt.meetingrecorder/amplitude"))
            .listen({}, [&](const QVariant& level) {
                // Inside the lambda a failed check leaves only the lambda, but Qt Test still
                // records the failure.
                QVERIFY(level.toDouble() >= 0.0 && level.toDouble() <= 1.0);
                ++levels;
            });
    const QString output = _directory->filePath(QStringLiteral("meeting.m4a"));
    QCOMPARE(_call(QStringLiteral("start"), QVariantMap{{"path", output}}), QVariant());

    // The speakers start first, so the room's copy can only be later.
    QProcess speakers;
    speakers.start(QStringLiteral("paplay"),
                   {"--device=meet_speakers", _directory->filePath("far.wav")});
    QVERIFY(speakers.waitForStarted());
    QProcess roomPlayer;
    roomPlayer.start(QStringLiteral("paplay"),
                     {"--device=meet_room", _directory->filePath("room.wav")});
    // The recorder lives in this process, so the wait must keep its events running while both
    // players play their 4.5 s in real time.
    QVERIFY(spinUntil(
        [&] {
            return speakers.state() == QProcess::NotRunning &&
                   roomPlayer.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(30)));

    // The tracks are readable while the recording runs: keep copies to measure the cleaning.
    const QList<host::MeetingTrackPair> tracks = host::leftoverMeetingTracks(_recordings);
    QCOMPARE(tracks.size(), 1);
    // stop removes the tracks, so they have to be copied before it is called.
    const QString microphoneCopy = _directory->filePath("mic-copy.au");
    const QString systemCopy = _directory->filePath("system-copy.au");
    QVERIFY(QFile::copy(tracks[0].microphone, microphoneCopy));
    QVERIFY(QFile::copy(tracks[0].system, systemCopy));

    const QVariantMap result = _call(QStringLiteral("stop")).toMap();
    QCOMPARE(result.value("path").toString(), output);
    QCOMPARE(result.value("sizeBytes").toLongLong(), QFileInfo(output).size());
    // Recording began before the playback and ended after it, so it cannot be shorter than the 4.5
    // s played.
    QVERIFY(result.value("durationMs").toLongLong() >= 4500);
    QVERIFY(levels > 0);

    // Temporary tracks are gone.
    QVERIFY(host::leftoverMeetingTracks(_recordings).isEmpty());
    // Looks at every file in the directory, so leftovers that do not form a track pair are noticed
    // too.
    QCOMPARE(QDir(_recordings).entryList(QDir::Files), QStringList());

    const std::vector<float> microphone = audio::loadTrack(microphoneCopy.toStdString(), rate);
    const std::vector<float> system = audio::loadTrack(systemCopy.toStdString(), rate);
    const auto format = probe(output);
    QCOMPARE(format.value("codec_name"), QStringLiteral("aac"));
    QCOMPARE(format.value("sample_rate"), QStringLiteral("48000"));
    QCOMPARE(format.value("channels"), QStringLiteral("1"));
    // Encoded at 64 kbit/s; the pauses and the closing second of silence take fewer bits.
    const int bitRate = format.value("bit_rate").toInt();
    // A missing bit rate reads as 0 and fails the lower bound.
    QVERIFY2(bitRate > 40000 && bitRate <= 72000, qPrintable(format.value("bit_rate")));
    // One second longer than the longer track (the copies miss the last moments).
    const double longer = double(std::max(microphone.size(), system.size())) / rate;
    const double duration = format.value("duration").toDouble();
    // Example: with a longer track of 5.0 s the file may last from 5.95 to 6.5 s. The upper side
    // is wider because the recording went on after the copies were taken.
    QVERIFY2(duration >= longer + 1.0 - 0.05 && duration <= longer + 1.0 + 0.5,
             qPrintable(QStringLiteral("%1 for %2").arg(duration).arg(longer)));

    // The echo-only stretch, well before the user speaks, is at least 15 dB quieter cleaned.
    Collector cleaned, mix;
    // The finished file holds only the mix, so the copies are rendered again to get at the cleaned
    // microphone by itself.
    audio::renderMeetingMix({microphoneCopy.toStdString(), systemCopy.toStdString()}, cleaned, mix);
    // From 1.2 s to 2.8 s, samples 57600 to 134400. Playback begins after the recording does,
    // which can only shift the user's voice to later than 3 s, so the window stays clear of it.
    const std::size_t from = rate * 6 / 5, to = rate * 14 / 5;
    const double before = energy(microphone, from, to);
    const double after = energy(cleaned.collected, from, to);
    // Without this a silent microphone track, on which no echo was recorded, would be blamed on
    // the cleaning.
    QVERIFY(before > 0.0);
    // Energies are squared amplitudes, hence the factor 10: 15 dB means about 32 times less
    // energy. The tiny floor prevents a division by zero when the cleaned stretch is wholly
    // silent.
    const double reduction = 10.0 * std::log10(before / std::max(after, 1e-20));
    QVERIFY2(reduction >= 15.0, qPrintable(QStringLiteral("%1 dB").arg(reduction)));
}

void TestMeetingRecorder::startFailures_data()
{
    QTest::addColumn<QVariant>("arguments");
    // An empty value leaves the environment alone; any other replaces PULSE_SERVER for the
    // duration of the call.
    QTest::addColumn<QByteArray>("pulseServer");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");

    const QString missing = QStringLiteral("Missing 'path'.");
    QTest::newRow("empty map") << QVariant(QVariantMap{}) << QByteArray() << "bad_args" << missing;
    QTest::newRow("number under path")
        << QVariant(QVariantMap{{"path", 12}}) << QByteArray() << "bad_args" << missing;
    QTest::newRow("null arguments") << QVariant() << QByteArray() << "bad_args" << missing;
    QTest::newRow("no sound server")
        << QVariant(QVariantMap{{"path", "/tmp/never.m4a"}})
        << QByteArray("unix:/nonexistent/pulse/native") << "start_failed"
        << "noSoundServer";
}

void TestMeetingRecorder::startFailures()
{
    QFETCH(QVariant, arguments);
    QFETCH(QByteArray, pulseServer);
    QFETCH(QString, code);
    QFETCH(QString, message);
    // Kept to be put back on both paths below before any check, because a failing check returns at
    // once and would leave later tests without a sound server.
    const QByteArray server = qgetenv("PULSE_SERVER");
    if (!pulseServer.isEmpty()) {
        qputenv("PULSE_SERVER", pulseServer);
    }
    try {
        _call(QStringLiteral("start"), arguments);
        qputenv("PULSE_SERVER", server);
        QFAIL("start succeeded");
    } catch (const runtime::PlatformError& error) {
        qputenv("PULSE_SERVER", server);
        QCOMPARE(error.code(), code);
        QCOMPARE(error.message(), message);
    }
    // Nothing is left recording: a stop has nothing to stop.
    QVERIFY_THROWS_EXCEPTION(runtime::PlatformError, _call(QStringLiteral("stop")));
    QCOMPARE(QDir(_recordings).entryList(QDir::Files), QStringList());
}

void TestMeetingRecorder::startTwiceStopTwice()
{
    const QString first = _directory->filePath("first.m4a");
    const QString second = _directory->filePath("second.m4a");
    QCOMPARE(_call(QStringLiteral("start"), QVariantMap{{"path", first}}), QVariant());
    // The second start is answered like a success but changes nothing: one track pair exists, and
    // the recording still goes to the first path.
    QCOMPARE(_call(QStringLiteral("start"), QVariantMap{{"path", second}}), QVariant());
    QCOMPARE(host::leftoverMeetingTracks(_recordings).size(), 1);
    QCOMPARE(_call(QStringLiteral("stop")).toMap().value("path").toString(), first);
    QVERIFY(QFileInfo::exists(first));
    QVERIFY(!QFileInfo::exists(second));
    // Caught by hand because the code and message matter here, not just the type of the exception.
    try {
        _call(QStringLiteral("stop"));
        QFAIL("the second stop succeeded");
    } catch (const runtime::PlatformError& error) {
        QCOMPARE(error.code(), QStringLiteral("stop_failed"));
        QCOMPARE(error.message(), QStringLiteral("notRecording"));
    }
}

void TestMeetingRecorder::durationIsTheRecordingLength()
{
    std::int64_t now = 1000;
    // A recorder of its own, separate from the fixture's, whose clock is the variable above. The
    // lambda reads it by reference, so assigning to it moves the time.
    host::MeetingRecorder recorder(_recordings, [&] { return now; });
    test::awaitTask(recorder.start(_directory->filePath("timed.m4a")));
    now = 4000;
    // A QCoro task runs at once up to its first suspension, so stop() has read 4000 before the
    // next assignment. 4000 - 1000 gives the expected 3000 ms; a clock read after processing would
    // give 599000.
    QCoro::Task<QVariantMap> stopping = recorder.stop();
    // However long the processing takes, it is not part of the recording.
    now = 600000;
    const QVariantMap result = test::awaitTask(std::move(stopping), std::chrono::seconds(60));
    QCOMPARE(result.value("durationMs").toLongLong(), 3000);
}

void TestMeetingRecorder::killedRecorderLeavesATrackPairThatBecomesOneMeeting()
{
    QProcess child;
    // Starts this same test program in its recording mode. It has to be a separate process, since
    // it is going to be killed.
    child.start(QCoreApplication::applicationFilePath(),
                {"--record-into", _recordings, _directory->filePath("lost.m4a")});
    // Each read takes what has arrived so far, and the child prints this word only after its start
    // has completed.
    QVERIFY(spinUntil([&] { return child.readAllStandardOutput().contains("recording"); },
                      std::chrono::seconds(20)));
    QList<host::MeetingTrackPair> pairs = host::leftoverMeetingTracks(_recordings);
    QCOMPARE(pairs.size(), 1);
    // Two seconds of meeting reached the disk.
    QVERIFY(spinUntil([&] { return QFileInfo(pairs[0].system).size() > 24 + 2 * rate * 4; },
                      std::chrono::seconds(20)));
    ::kill(pid_t(child.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the child had no chance to finish or remove its tracks.
    QVERIFY(child.waitForFinished());

    // Listed again, so that the recovery works from what is on disk after the death of the child.
    pairs = host::leftoverMeetingTracks(_recordings);
    QCOMPARE(pairs.size(), 1);
    const QString recovered = _directory->filePath("recovered.m4a");
    // Recovery needs only the track pair and a target; the path the child was recording for plays
    // no part.
    const host::FinishedMeeting meeting = host::finishMeetingTracks(pairs[0], recovered);
    QVERIFY(meeting.audioMs >= 2000);
    QCOMPARE(qint64(meeting.sizeBytes), QFileInfo(recovered).size());
    // At least two seconds of recorded sound plus the second of silence that ends each finished
    // file.
    QVERIFY(probe(recovered).value("duration").toDouble() >= 3.0);
    // Nothing is left to recover a second time.
    QVERIFY(host::leftoverMeetingTracks(_recordings).isEmpty());
    QCOMPARE(QDir(_recordings).entryList(QDir::Files), QStringList());
}

// Written out instead of using a Qt Test macro because this program is also its own child process.
int main(int argc, char** argv)
{
    // Program name, switch, directory and output file make four arguments. This has to be decided
    // before Qt Test sees them, as it does not know the switch.
    if (argc == 4 && qstrcmp(argv[1], "--record-into") == 0) {
        return recordUntilKilled(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestMeetingRecorder test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_meeting_recorder.moc"
