// A recording whose process is killed outright stays decodable up to about its last second,
// becomes exactly one "Recovered recording" note at the next start, and reaches the server
// like any other voice note, after which its file is removed.

#include "api/api_client.h"
#include "audio_probe.h"
#include "await_task.h"
#include "dev_server_process.h"
#include "memory_secure_store.h"
#include "memory_token_store.h"
#include "notes/note_job_handlers.h"
#include "platform/linux/recording_repair.h"
#include "recording/recording_recovery.h"
#include "spin_until.h"
#include "sync/job_runner.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>

using namespace ketravo;
using namespace ketravo::test;

// Follows one recording through the kill, the recovery and the upload, with a real recorder
// process and a development server.
class TestRecordingRecovery : public QObject
{
    Q_OBJECT

private slots:
    // The steps build on each other: the file left by the kill feeds the recovery, and the
    // recovered note feeds the upload.
    void killedRecordingIsRecoveredOnceAndUploaded()
    {
        DevServerProcess server;
        QTemporaryDir root;
        const RecordingFiles files(root.filePath(QStringLiteral("data/recordings")));
        const QString tone = root.filePath(QStringLiteral("tone.wav"));
        writeTone(tone, 440, 10);
        const MicrophoneWarmup warmup;
        // Sound has to flow before the recorder starts, as the sample count below allows for only
        // about one lost second.
        QVERIFY(spinUntil([&] { return warmup.flowing(); }));

        QProcess recorder;
        // Recording happens in a child process, so that it can be killed while the test lives on
        // to look at what is left.
        recorder.start(QStringLiteral(KETRAVO_TEST_RECORDER_PATH), {files.directory()});
        QVERIFY(spinUntil([&] { return recorder.canReadLine(); }));
        // The child's first output line is the path it records to; trimmed() takes off the line
        // end that readLine() keeps.
        const QString path = QString::fromLocal8Bit(recorder.readLine()).trimmed();
        QVERIFY2(files.contains(path), qPrintable(path));
        QElapsedTimer recording;
        recording.start();
        const std::unique_ptr<QProcess> player = playIntoSink(tone);
        QVERIFY(spinUntil([&] { return recording.elapsed() >= 5000; }));
        // On Linux kill() sends SIGKILL, which a process cannot catch, so the recorder has no
        // chance to finish its file or clear its mark.
        recorder.kill();
        QVERIFY(recorder.waitForFinished());
        player->kill();
        player->waitForFinished();

        // Decodable as left behind, up to about a second before the kill.
        const std::vector<float> left = decode(path);
        // Of the 5 seconds waited, at least 4 must decode: 4 * 44100 = 176400 samples. This runs
        // before the recovery, so it tests the file as the kill left it.
        QVERIFY2(left.size() >= 4 * 44100, qPrintable(QString::number(left.size() / 44100.0)));
        // The mark outlives the process and is what the recovery goes by.
        QCOMPARE(files.unsavedRecordings(), QStringList{path});

        AppDatabase database(root.filePath(QStringLiteral("data/ketravo.sqlite")));
        JobQueue queue(database, 1);
        MemoryTokenStore tokens;
        tokens.updateAccessToken(server.demoAccessToken(), std::nullopt);
        ApiClient client(AppConfig(AppEnvironment::localDev, server.baseUrl().toString()), tokens);
        HttpNotesApi api(client);
        SecureCloudAiPreferenceStore cloudAi(std::make_shared<MemorySecureStore>());
        NotesRepository notes(api, cloudAi, database, queue);
        // The repair function is passed in, so the recovery itself does not depend on the Linux
        // code.
        RecordingRecovery recovery(files, notes, database, &repairRecording);

        // The result is the number of recordings that became notes in this run.
        QCOMPARE(awaitTask(recovery.recover()), 1);
        std::vector<Note> rows = awaitTask(database.select(Query<NotesTable>()));
        QCOMPARE(rows.size(), std::size_t(1));
        const Note recovered = rows.front();
        QCOMPARE(recovered.title, std::optional(QStringLiteral("Recovered recording")));
        QCOMPARE(recovered.localAudioPath, std::optional(path));
        // At least 4.0 because up to a second may be lost, at most 5.5 because the child was
        // already recording when the 5-second clock started.
        QVERIFY2(*recovered.audioDurationSeconds >= 4.0 && *recovered.audioDurationSeconds <= 5.5,
                 qPrintable(QString::number(*recovered.audioDurationSeconds)));
        const double probed = ffprobe(path)[QStringLiteral("format")][QStringLiteral("duration")]
                                  .toString()
                                  .toDouble();
        // The file is probed again after the recovery: its own duration has to agree with the
        // note's to within 0.1 s.
        QVERIFY(std::abs(probed - *recovered.audioDurationSeconds) < 0.1);
        QVERIFY(files.unsavedRecordings().isEmpty());

        // Nothing twice: not at the next start, nor when a crash came between saving the
        // note and clearing the mark.
        QCOMPARE(awaitTask(recovery.recover()), 0);
        // Sets the mark again by hand, as if the crash had come after the save. The recovery must
        // see that a note already has this path, add none and still clear the mark.
        files.markUnsaved(path);
        QCOMPARE(awaitTask(recovery.recover()), 0);
        QVERIFY(files.unsavedRecordings().isEmpty());
        QCOMPARE(awaitTask(database.select(Query<NotesTable>())).size(), std::size_t(1));

        int failures = 0;
        JobRunner::Handlers handlers;
        registerNoteJobHandlers(handlers, notes);
        // Both calls work on the same map, which is then moved into the runner, so each handler
        // has to be in place before the runner is built.
        removeRecordingsOnceUploaded(handlers, notes, files);
        JobRunner runner(queue, std::move(handlers),
                         [&failures](const SyncJob&, const std::exception_ptr&) { ++failures; });
        // Runs the queued jobs to the end, with a limit of 60 seconds because a real upload is
        // part of it.
        awaitTask(runner.drain(), std::chrono::seconds(60));
        QCOMPARE(failures, 0);
        // Read again from the database, since the note held in recovered is a copy from before the
        // upload.
        const Note uploaded = *awaitTask(notes.noteById(recovered.id));
        // Checked here because the request to the server below dereferences it.
        QVERIFY(uploaded.remoteUid);
        QCOMPARE(uploaded.localAudioPath, std::nullopt);
        QVERIFY(!QFile::exists(path));
        const VoiceNote onServer = awaitTask(api.getDetail(*uploaded.remoteUid));
        QVERIFY(onServer.hasAudio || onServer.hasAudioFile);
        QCOMPARE(onServer.title, std::optional(QStringLiteral("Recovered recording")));
    }
};

QTEST_GUILESS_MAIN(TestRecordingRecovery)
#include "test_recording_recovery.moc"
