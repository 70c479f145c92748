// A voice note from the microphone to the server's transcript: recorded on the test
// session's sound server, saved locally the moment the recording stops, pushed and uploaded
// by the job runner, and completed by the server's processing, which arrives through the
// event stream alone (nothing here pulls).

#include "api/api_client.h"
#include "audio_probe.h"
#include "await_task.h"
#include "dev_server_process.h"
#include "memory_secure_store.h"
#include "memory_token_store.h"
#include "notes/note_job_handlers.h"
#include "platform/linux/platform_recorder.h"
#include "recording/recording_recovery.h"
#include "recording/voice_note_recording_flow.h"
#include "spin_until.h"
#include "started_task.h"
#include "sync/job_runner.h"
#include "sync/realtime_sync.h"
#include "tasks/http_tasks_api.h"
#include "tasks/tasks_repository.h"
#include "transcription/cloud_transcriber.h"
#include "transcription/host_whisper_transcriber.h"

#include <QElapsedTimer>
#include <QTest>
#include <ketravo/runtime/binary_messenger.h>

using namespace ketravo;
using namespace ketravo::test;

namespace {

// Reports a connection at all times; the stream starts out as true and nothing here changes it.
class Online final : public ConnectivityMonitor
{
public:
    QCoro::Task<bool> isOnline() override { co_return true; }
    ChangeStream<bool>& onlineChanges() override { return _changes; }

private:
    ChangeStream<bool> _changes{true};
};

} // namespace

// Wires up the real parts from recorder to event stream by hand, in the order in which they refer
// to each other.
class TestVoiceNoteEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    // The recording flow, the job runner and the event stream run side by side; the test polls the
    // local database to see how far each has come.
    void recordedNoteGetsTheServersTranscript()
    {
        DevServerProcess server;
        // Takes out the delay between the server's processing steps, so that the waits below are
        // not spent on it.
        server.control(QStringLiteral("/__test/notes/processing"), {{"step_delay_ms", 0}});
        QTemporaryDir root;
        AppDatabase database(root.filePath(QStringLiteral("ketravo.sqlite")));
        JobQueue queue(database, 3);
        MemoryTokenStore tokens;
        tokens.updateAccessToken(server.demoAccessToken(), std::nullopt);
        ApiClient client(AppConfig(AppEnvironment::localDev, server.baseUrl().toString()), tokens);
        HttpNotesApi notesApi(client);
        auto secureStore = std::make_shared<MemorySecureStore>();
        SecureCloudAiPreferenceStore cloudAi(secureStore);
        // Cloud processing is switched on before any recording, since both the notes repository
        // and the transcription policy are given this store.
        awaitTask(cloudAi.setAllowed(true));
        NotesRepository notes(notesApi, cloudAi, database, queue);
        HttpTasksApi tasksApi(client);
        TasksRepository tasks(tasksApi, database, queue);
        RealtimeSync realtime(client.authenticated(), notes, tasks);

        const RecordingFiles files(root.filePath(QStringLiteral("recordings")));
        int failures = 0;
        JobRunner::Handlers handlers;
        registerNoteJobHandlers(handlers, notes);
        removeRecordingsOnceUploaded(handlers, notes, files);
        // Failed jobs are only counted here; the count is checked once the upload is through.
        JobRunner runner(queue, std::move(handlers),
                         [&failures](const SyncJob&, const std::exception_ptr&) { ++failures; });

        // Only the app's end of this messenger is used; nothing in the test answers for the host.
        runtime::BinaryMessenger hostless;
        HostWhisperTranscriber onDevice(hostless.appEnd());
        CloudTranscriber cloud(notesApi);
        Online connectivity;
        TranscriptionPolicy policy(onDevice, cloud, cloudAi, connectivity);
        SystemRecordingTimers timers;
        PlatformRecorder recorder;
        RecordingController controller(recorder, files, timers);
        NoteDraftController draft;
        int drains = 0;
        // The flow gets the drain as a callback and awaits nothing else of the runner; counting
        // the calls shows that one saved note asks for one drain.
        VoiceNoteRecordingFlow flow(
            controller, draft, notes, policy,
            [&]() -> QCoro::Task<void> {
                ++drains;
                co_await runner.drain();
            },
            timers);

        realtime.start();
        // The stream has to be open before the note exists. Nothing here pulls, so an event sent
        // before the server counts this listener could be missed for good.
        QVERIFY(spinUntil([&] { return server.openDemoEventStreams() == 1; }));
        const MicrophoneWarmup warmup;
        QVERIFY(spinUntil([&] { return warmup.flowing(); }));
        const QString tone = root.filePath(QStringLiteral("tone.wav"));
        writeTone(tone, 440, 6);

        // Started and left running instead of awaited: the flow ends only after the stop further
        // down, so awaiting it here would never return.
        StartedTask<void> run(flow.startAndCreateNote());
        QVERIFY(spinUntil([&] { return controller.isRecording(); }));
        // The title is typed while the recording runs; the flow has to read the draft at the end,
        // not at the start.
        draft.setTitle(QStringLiteral("Hallway idea"));
        // Copied now, because the controller forgets its path once the recording has been handed
        // over.
        const QString path = *controller.currentPath();
        const std::unique_ptr<QProcess> player = playIntoSink(tone);
        QElapsedTimer recording;
        recording.start();
        QVERIFY(spinUntil([&] { return recording.elapsed() >= 2000; }));
        // Also left running; what counts is that the flow finishes, which takes both the
        // recorder's answer and the local save.
        StartedTask<void> stopping(controller.stop());
        QVERIFY(spinUntil([&] { return run.done(); }));

        // Saved locally before any server round trip finishes.
        std::vector<Note> rows = awaitTask(database.select(Query<NotesTable>()));
        QCOMPARE(rows.size(), std::size_t(1));
        const QString id = rows.front().id;
        QCOMPARE(rows.front().title, std::optional(QStringLiteral("Hallway idea")));
        QCOMPARE(rows.front().localAudioPath, std::optional(path));
        QVERIFY(QFile::exists(path));
        // The drain has been asked for by now, though its uploads may still be under way.
        QCOMPARE(drains, 1);

        // Pushed and uploaded; the uploaded recording leaves the disk.
        QVERIFY(spinUntil(
            [&] {
                // The row is read afresh at each poll, since the job runner changes it in the
                // database.
                const std::optional<Note> row = awaitTask(notes.noteById(id));
                // The remote id shows the push, the cleared path the upload, and the missing file
                // the clean-up after it. All three are needed, as they do not happen in one step.
                return row && row->remoteUid && !row->localAudioPath && !QFile::exists(path);
            },
            std::chrono::seconds(30)));
        QCOMPARE(failures, 0);

        // The server's transcript comes in through the event stream.
        QVERIFY(spinUntil(
            [&] {
                // The transcript must have text and its cues must be there too: an empty
                // transcript can already come from the local draft, so its mere presence proves
                // nothing.
                const std::optional<Note> row = awaitTask(notes.noteById(id));
                return row && row->transcript && !row->transcript->isEmpty() &&
                       !row->transcriptCuesJson.isEmpty();
            },
            std::chrono::seconds(30)));
        // The stream is stopped and the runner left to finish before the slot returns, because
        // both use the repositories and the database, which are locals destroyed at its end.
        realtime.stop();
        QVERIFY(
            spinUntil([&] { return server.openDemoEventStreams() == 0 && !runner.isDraining(); }));
        player->kill();
        player->waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestVoiceNoteEndToEnd)
#include "test_voice_note_end_to_end.moc"
