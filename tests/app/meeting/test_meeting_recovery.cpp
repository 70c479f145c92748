// A meeting cut off by a kill: the host's recorder runs in a child process on the test
// session's PulseAudio and is killed with SIGKILL mid-meeting; the next start (the
// recoveries in the composition root's order) turns what reached the disk into exactly
// one "Recovered meeting" note queued for upload, and a start after that recovers nothing.

#include "api/api_client.h"
#include "await_task.h"
#include "meeting/meeting_recovery.h"
#include "meeting_recorder.h"
#include "meeting_tracks.h"
#include "memory_secure_store.h"
#include "memory_token_store.h"
#include "platform/linux/leftover_meeting_tracks.h"
#include "platform/linux/recording_repair.h"
#include "recording/recording_recovery.h"
#include "spin_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <csignal>

using namespace ketravo;
using namespace ketravo::test;

namespace {

constexpr qint64 auHeaderBytes = 24;
constexpr qint64 bytesPerSecond = 48000 * 4;

// Run as a child: the host's recorder records into DIRECTORY until killed.
int recordUntilKilled(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    host::MeetingRecorder recorder(QString::fromLocal8Bit(argv[2]));
    auto started = [&]() -> QCoro::Task<void> {
        co_await recorder.start(QString::fromLocal8Bit(argv[3]));
        std::printf("recording\n");
        std::fflush(stdout);
    };
    auto task = started();
    return app.exec();
}

// The app's side of one start, on the data directory that outlives the runs.
struct AppStart
{
    explicit AppStart(const QString& root)
        : database(QDir(root).filePath(QStringLiteral("ketravo.sqlite")))
        , files(QDir(root).filePath(QStringLiteral("recordings")))
        , leftovers(files.directory())
    {}

    // What the composition root does at start: the recordings first, then the meetings
    // found before anything could record.
    int recover()
    {
        const QStringList meetings = leftovers.find();
        return awaitTask(recordingRecovery.recover()) +
               awaitTask(meetingRecovery.recover(meetings), std::chrono::seconds(60));
    }

    std::vector<Note> savedNotes() { return awaitTask(database.select(Query<NotesTable>())); }
    std::vector<SyncJob> jobs() { return awaitTask(database.select(Query<SyncJobsTable>())); }

    AppDatabase database;
    JobQueue queue{database, 5};
    MemoryTokenStore tokens;
    ApiClient client{AppConfig(AppEnvironment::localDev, QStringLiteral("http://127.0.0.1:9")),
                     tokens};
    HttpNotesApi api{client};
    SecureCloudAiPreferenceStore cloudAi{std::make_shared<MemorySecureStore>()};
    NotesRepository notes{api, cloudAi, database, queue};
    RecordingFiles files;
    LeftoverMeetingTracks leftovers;
    RecordingRecovery recordingRecovery{files, notes, database, &repairRecording};
    MeetingRecovery meetingRecovery{leftovers, files, notes};
};

} // namespace

class TestMeetingRecovery : public QObject
{
    Q_OBJECT

private slots:
    void killedMeetingBecomesOneRecoveredNote();
    void killedWhileMixingLeavesOnlyTheRecoveredMeeting();
    void unreadableTracksWaitForTheNextStart();
};

void TestMeetingRecovery::killedMeetingBecomesOneRecoveredNote()
{
    QTemporaryDir root;
    const QString recordings = root.filePath(QStringLiteral("recordings"));
    QString output;
    {
        // The meeting flow marks its recording unsaved before asking the host to start.
        AppStart before(root.path());
        output = before.files.newRecordingPath();
        before.files.markUnsaved(output);
    }
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--record-into", recordings, output});
    QVERIFY(spinUntil([&] { return child.readAllStandardOutput().contains("recording"); },
                      std::chrono::seconds(20)));
    const QStringList recorded = LeftoverMeetingTracks(recordings).find();
    QCOMPARE(recorded.size(), 1);
    const QString systemTrack =
        QDir(recordings).filePath(QStringLiteral("meeting-%1-system.au").arg(recorded[0]));
    // Two seconds of meeting reached the disk.
    QVERIFY(spinUntil(
        [&] { return QFileInfo(systemTrack).size() > auHeaderBytes + 2 * bytesPerSecond; },
        std::chrono::seconds(20)));
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());

    {
        AppStart next(root.path());
        QCOMPARE(next.recover(), 1);
        const std::vector<Note> notes = next.savedNotes();
        QCOMPARE(notes.size(), std::size_t(1));
        QCOMPARE(notes[0].title, std::optional(QStringLiteral("Recovered meeting")));
        QVERIFY(notes[0].audioDurationSeconds.value_or(0) >= 2.0);
        const QString audio = notes[0].localAudioPath.value_or(QString());
        QVERIFY(next.files.contains(audio));
        QVERIFY(QFileInfo(audio).size() > 0);
        const std::vector<SyncJob> jobs = next.jobs();
        QVERIFY(std::any_of(jobs.begin(), jobs.end(),
                            [](const SyncJob& job) { return job.type == JobType::uploadAudio; }));
        // The note's audio is all that is left: no tracks, no marks.
        QCOMPARE(QDir(recordings).entryList(QDir::Files), QStringList{QFileInfo(audio).fileName()});
    }
    {
        AppStart after(root.path());
        QCOMPARE(after.recover(), 0);
        QCOMPARE(after.savedNotes().size(), std::size_t(1));
    }
}

void TestMeetingRecovery::killedWhileMixingLeavesOnlyTheRecoveredMeeting()
{
    QTemporaryDir root;
    const QString recordings = root.filePath(QStringLiteral("recordings"));
    {
        // The meeting was stopped and its mix half written when the kill came.
        AppStart before(root.path());
        const QString output = before.files.newRecordingPath();
        before.files.markUnsaved(output);
        const host::MeetingTrackPair pair = host::newMeetingTrackPair(recordings);
        std::vector<float> second(48000);
        for (std::size_t i = 0; i < second.size(); ++i) {
            second[i] = 0.2f * std::sin(0.05f * float(i));
        }
        host::TrackFile(pair.microphone).append(second.data(), second.size());
        host::TrackFile(pair.system).append(second.data(), second.size());
        QFile partial(output + QStringLiteral(".partial"));
        QVERIFY(partial.open(QIODevice::WriteOnly));
        partial.write("half a mix");
    }

    AppStart next(root.path());
    QCOMPARE(next.recover(), 1);
    const std::vector<Note> notes = next.savedNotes();
    QCOMPARE(notes.size(), std::size_t(1));
    QCOMPARE(notes[0].title, std::optional(QStringLiteral("Recovered meeting")));
    QCOMPARE(QDir(recordings).entryList(QDir::Files),
             QStringList{QFileInfo(notes[0].localAudioPath.value_or(QString())).fileName()});
}

void TestMeetingRecovery::unreadableTracksWaitForTheNextStart()
{
    QTemporaryDir root;
    const QString recordings = root.filePath(QStringLiteral("recordings"));
    QVERIFY(QDir().mkpath(recordings));
    const QString id = QStringLiteral("0F8A5C2E-6B1D-4E3A-9C7F-2D4B6A8E0C13");
    const QStringList tracks{QStringLiteral("meeting-%1-mic.au").arg(id),
                             QStringLiteral("meeting-%1-system.au").arg(id)};
    for (const QString& track : tracks) {
        QFile file(QDir(recordings).filePath(track));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not audio at all");
    }

    for (int start = 0; start < 2; ++start) {
        AppStart next(root.path());
        QCOMPARE(next.recover(), 0);
        QCOMPARE(next.savedNotes().size(), std::size_t(0));
        // Kept as they are, with nothing half-made beside them.
        QCOMPARE(QDir(recordings).entryList(QDir::Files, QDir::Name), tracks);
    }
}

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--record-into") == 0) {
        return recordUntilKilled(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestMeetingRecovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_meeting_recovery.moc"
