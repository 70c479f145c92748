// VoiceNoteRecordingFlow from a stopped recording to a saved note, on a real database, with
// a fake recorder, a fake on-device transcriber and fake time.

#include "api/api_client.h"
#include "fake_recorder.h"
#include "manual_timers.h"
#include "memory_secure_store.h"
#include "memory_token_store.h"
#include "notes/note_content.h"
#include "recording/voice_note_recording_flow.h"
#include "spin_until.h"
#include "started_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ketravo;
using namespace ketravo::test;
using namespace std::chrono_literals;

namespace {

// Answers when the test says so.
class ControlledTranscriber final : public Transcriber
{
public:
    // Notes the path in any case, then throws if a failure is set, returns the answer if there is
    // one, and otherwise waits for the test to complete pending.
    QCoro::Task<TranscriptionResult> transcribe(QString path) override
    {
        paths.append(path);
        // Looked at before the answer, which is set by default, so a test for failures only has to
        // set this one field.
        if (failure) {
            throw std::runtime_error(failure);
        }
        if (answer) {
            co_return *answer;
        }
        pending = Completer<TranscriptionResult>();
        co_return co_await pending->future();
    }

    // Given at once unless a test resets it, which makes transcribe() wait instead.
    std::optional<TranscriptionResult> answer =
        TranscriptionResult{QStringLiteral("hello"), QStringLiteral("en")};
    const char* failure = nullptr;
    std::optional<Completer<TranscriptionResult>> pending;
    QStringList paths;
};

// Says online at all times, so connectivity plays no part in how these tests turn out.
class Online final : public ConnectivityMonitor
{
public:
    QCoro::Task<bool> isOnline() override { co_return true; }
    ChangeStream<bool>& onlineChanges() override { return _changes; }

private:
    ChangeStream<bool> _changes{true};
};

// The whole flow with a real database and queue but no job runner: queued jobs simply stay in the
// database. Members are built from top to bottom and refer to those above them, so their order
// matters.
struct Fixture
{
    // A test may pass its own database path, for instance one that cannot be opened; otherwise the
    // file goes into root, which is declared before the database for this reason.
    explicit Fixture(const QString& databasePath = {})
        : database(databasePath.isEmpty() ? root.filePath(QStringLiteral("ketravo.sqlite"))
                                          : databasePath)
    {}

    QTemporaryDir root;
    AppDatabase database;
    JobQueue queue{database, 5};
    MemoryTokenStore tokens;
    ApiClient client{AppConfig(AppEnvironment::localDev, QStringLiteral("http://127.0.0.1:9")),
                     tokens};
    HttpNotesApi api{client};
    SecureCloudAiPreferenceStore cloudAi{std::make_shared<MemorySecureStore>()};
    NotesRepository notes{api, cloudAi, database, queue};
    ControlledTranscriber local;
    LocalWhisperTranscriber cloud;
    Online connectivity;
    TranscriptionPolicy policy{local, cloud, cloudAi, connectivity};
    RecordingFiles files{root.filePath(QStringLiteral("recordings"))};
    FakeRecorder recorder;
    ManualTimers timers;
    RecordingController controller{recorder, files, timers};
    NoteDraftController draft;
    int drains = 0;
    VoiceNoteRecordingFlow flow{controller,
                                draft,
                                notes,
                                policy,
                                [this]() -> QCoro::Task<void> {
                                    // Stands in for the job runner and only counts, so a test can
                                    // see whether a drain was asked for.
                                    ++drains;
                                    co_return;
                                },
                                timers};

    std::vector<Note> rows() { return awaitTask(database.select(Query<NotesTable>())); }

    // Stops the running recording as the user would, with the recorder answering.
    void stopRecording()
    {
        // Left running, because stop() waits for the recorder's answer, and that can be given only
        // after stop() has asked for it.
        StartedTask<void> stopping(controller.stop());
        recorder.answerStop(2500ms);
    }
};

} // namespace

// Each slot builds its own fixture, so no note, draft or file carries over from one to the next.
class TestVoiceNoteRecordingFlow : public QObject
{
    Q_OBJECT

private slots:
    // Spaces around a title are cut, and a title with nothing left is stored as none, not as an
    // empty string: "  Standup " becomes "Standup", "   " becomes no title.
    void stoppedRecordingBecomesANote_data()
    {
        QTest::addColumn<QString>("typedTitle");
        QTest::addColumn<std::optional<QString>>("title");

        QTest::newRow("title") << QStringLiteral("  Standup ")
                               << std::optional(QStringLiteral("Standup"));
        QTest::newRow("empty title") << QString() << std::optional<QString>();
        QTest::newRow("blank title") << QStringLiteral("   ") << std::optional<QString>();
    }

    void stoppedRecordingBecomesANote()
    {
        QFETCH(QString, typedTitle);
        QFETCH(std::optional<QString>, title);

        Fixture f;
        // The placement is given at the start and has to last until the save; the notebook id is
        // checked on the saved row.
        StartedTask<void> run(f.flow.startAndCreateNote(
            NotePlacement{QStringLiteral("Work"), QStringLiteral("nb-1")}));
        QVERIFY(f.flow.busy());
        f.draft.setTitle(typedTitle);
        f.draft.setBody(QStringLiteral("  first line\n"));
        // Already set here, since the fake's start() runs through without suspending.
        const QString path = f.recorder.startedPath;
        f.stopRecording();
        QVERIFY(spinUntil([&] { return run.done(); }));

        const std::vector<Note> rows = f.rows();
        QCOMPARE(rows.size(), std::size_t(1));
        const Note& note = rows.front();
        QCOMPARE(note.title, title);
        // The body keeps its spaces and line end, unlike the title: it goes into the HTML just as
        // typed.
        QCOMPARE(note.content, plainTextToNoteHtml(QStringLiteral("  first line\n")));
        QCOMPARE(note.localAudioPath, std::optional(path));
        QCOMPARE(note.transcript, std::optional(QStringLiteral("hello")));
        QCOMPARE(note.language, std::optional(QStringLiteral("en")));
        // The 2500 ms of the recorder's answer, in seconds.
        QCOMPARE(note.audioDurationSeconds, std::optional(2.5));
        QCOMPARE(note.notebookUid, std::optional(QStringLiteral("nb-1")));
        // The transcriber was asked once, for this very file.
        QCOMPARE(f.local.paths, QStringList{path});
        QVERIFY(f.draft.title().isEmpty() && f.draft.body().isEmpty());
        // The note holds the recording now: nothing is left to recover.
        QVERIFY(f.files.unsavedRecordings().isEmpty());
        // The file stays, as the note still points to it; removing it is a matter for the upload.
        QVERIFY(QFile::exists(path));
        // Waited for on its own, so the test does not rely on the drain being called before the
        // flow's task is done.
        QVERIFY(spinUntil([&] { return f.drains == 1; }));
        QVERIFY(!f.flow.busy());
    }

    // A cancelled flow leaves what was typed in the draft, while a saved note empties it.
    void cancelledRecordingSavesNothing()
    {
        Fixture f;
        StartedTask<void> run(f.flow.startAndCreateNote());
        f.draft.setTitle(QStringLiteral("Kept"));
        f.draft.setBody(QStringLiteral("typed"));
        StartedTask<void> cancelling(f.controller.cancel());
        // The flow ends as soon as it is cancelled, before the recorder has answered; the answer
        // below only lets cancel() finish.
        QVERIFY(run.done());
        f.recorder.answerStop();
        QVERIFY(f.rows().empty());
        QCOMPARE(f.draft.title(), QStringLiteral("Kept"));
        QCOMPARE(f.draft.body(), QStringLiteral("typed"));
        QCOMPARE(f.drains, 0);
        QVERIFY(!f.flow.busy());
    }

    void slowTranscriberDoesNotHoldTheNoteBack()
    {
        Fixture f;
        // Without a ready answer transcribe() stays open, so only the time limit can move the flow
        // on.
        f.local.answer.reset();
        StartedTask<void> run(f.flow.startAndCreateNote());
        f.stopRecording();
        QVERIFY(f.local.pending);
        // The limit is 8 seconds: at 7999 ms the flow still waits, and one more millisecond lets
        // it save.
        f.timers.advance(7999ms);
        QVERIFY(!run.done());
        f.timers.advance(1ms);
        QVERIFY(spinUntil([&] { return run.done(); }));
        const std::vector<Note> rows = f.rows();
        QCOMPARE(rows.size(), std::size_t(1));
        // An empty string, not a missing value: the note is saved with an empty transcript and
        // without a language.
        QCOMPARE(rows.front().transcript, std::optional(QString()));
        QCOMPARE(rows.front().language, std::nullopt);

        // The answer at 9 seconds changes nothing.
        f.timers.advance(1s);
        // The fake time is now 8 s + 1 s = 9 s. The late text must not reach the row that is
        // already saved.
        f.local.pending->complete(
            TranscriptionResult{QStringLiteral("late"), QStringLiteral("en")});
        QCOMPARE(f.rows().front().transcript, std::optional(QString()));
    }

    // A transcriber that throws ends like one that is too slow: the note is saved with an empty
    // transcript and the flow still finishes.
    void failingTranscriberGivesAnEmptyDraft()
    {
        Fixture f;
        f.local.failure = "bridge crashed";
        StartedTask<void> run(f.flow.startAndCreateNote());
        f.stopRecording();
        QVERIFY(spinUntil([&] { return run.done(); }));
        QCOMPARE(f.rows().size(), std::size_t(1));
        QCOMPARE(f.rows().front().transcript, std::optional(QString()));
    }

    // The second start returns at once while the first goes on, so one press too many gives
    // neither a second recording nor a second note.
    void twoQuickStartsRecordOnce()
    {
        Fixture f;
        StartedTask<void> first(f.flow.startAndCreateNote());
        StartedTask<void> second(f.flow.startAndCreateNote());
        QVERIFY(second.done());
        QVERIFY(!first.done());
        QCOMPARE(f.recorder.starts, 1);
        f.stopRecording();
        QVERIFY(spinUntil([&] { return first.done(); }));
        QCOMPARE(f.rows().size(), std::size_t(1));
    }

    void failingSaveKeepsTheDraft()
    {
        QTemporaryDir root;
        // A plain file where the database path expects a directory: nothing can be created beneath
        // it, so each use of the database fails.
        QFile blocker(root.filePath(QStringLiteral("not-a-directory")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Only the database is moved there; recordings still go to the fixture's own directory, so
        // the recording works and just the save fails.
        Fixture f(root.filePath(QStringLiteral("not-a-directory/ketravo.sqlite")));

        StartedTask<void> run(f.flow.startAndCreateNote());
        f.draft.setTitle(QStringLiteral("Title"));
        f.draft.setBody(QStringLiteral("Body"));
        const QString path = f.recorder.startedPath;
        f.stopRecording();
        QVERIFY(spinUntil([&] { return run.done(); }));

        QVERIFY(f.controller.error());
        // Only the beginning is compared, as the rest is the text of the database error.
        QVERIFY(f.controller.error()->startsWith(QStringLiteral("Could not save note: ")));
        // The draft is emptied only after a successful save, so the user can still get at the
        // typed text.
        QCOMPARE(f.draft.title(), QStringLiteral("Title"));
        QCOMPARE(f.draft.body(), QStringLiteral("Body"));
        QCOMPARE(f.drains, 0);
        // Still marked unsaved: the next start turns it into a note.
        QCOMPARE(f.files.unsavedRecordings(), QStringList{path});
        QVERIFY(!f.flow.busy());
    }
};

// No window is needed, as the flow is driven through its controllers alone.
QTEST_GUILESS_MAIN(TestVoiceNoteRecordingFlow)
#include "test_voice_note_recording_flow.moc"
