// RecordingController over a fake recorder and fake time: the hand-over of a recording, the
// 6-second stop limit, cancelling, and the failures a user sees.

#include "fake_recorder.h"
#include "log_capture.h"
#include "manual_timers.h"
#include "recording/recording_controller.h"
#include "started_task.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ketravo;
using namespace ketravo::test;
using namespace std::chrono_literals;

// Lets QTest carry this type in a data column; the "startFailure" column and its QFETCH need it.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestRecordingController : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // Declared first because the recordings directory lies inside it; the controller comes
        // after the three objects it refers to.
        QTemporaryDir root;
        RecordingFiles files{root.filePath(QStringLiteral("data/recordings"))};
        FakeRecorder recorder;
        ManualTimers timers;
        RecordingController controller{recorder, files, timers};
        // Each change the controller reports, in order, so a test can tell one clean on and off
        // from a repeated or missing one.
        QList<bool> selfRecording;

        Fixture()
        {
            controller.setOnSelfRecordingChanged([this](bool on) { selfRecording.append(on); });
        }
    };

private slots:
    // Checks the state at three moments: while recording, after the stop was asked for, and after
    // the recorder answered.
    void recordingIsHandedOverAfterStop()
    {
        Fixture f;
        // The fake recorder starts without suspending, so the recording is already running when
        // this line is done.
        StartedTask<std::optional<RecordingResult>> recording(f.controller.startAndAwait());
        QVERIFY(f.controller.isRecording());
        const QString path = *f.controller.currentPath();
        // The name is rec_ and a lower-case UUID: 8 hex digits, three groups of 4, then 12.
        QVERIFY(QRegularExpression(QStringLiteral("^rec_[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}"
                                                  "\\.m4a$"))
                    .match(QFileInfo(path).fileName())
                    .hasMatch());
        QCOMPARE(QFileInfo(path).absolutePath(), f.files.directory());
        // The file is marked unsaved while it is still being recorded, which is what lets a crash
        // at this point be recovered.
        QCOMPARE(f.files.unsavedRecordings(), QStringList{path});

        f.timers.advance(2500ms);
        // elapsed() moves in whole seconds, so 2500 ms show as 2 s; the exact length comes from
        // the recorder's result.
        QCOMPARE(f.controller.elapsed(), 2s);
        StartedTask<void> stopping(f.controller.stop());
        // The controller stops counting as recording at once, but the waiting caller gets nothing
        // until the recorder answers.
        QVERIFY(!f.controller.isRecording());
        QVERIFY(!recording.done());
        f.recorder.answerStop(2500ms);
        QVERIFY(stopping.done());
        QVERIFY(recording.done());
        // The 5 is the size the fake reports, matching the five bytes of "audio" that it writes.
        QCOMPARE(*recording.value(), std::optional(RecordingResult{path, 2500ms, 5}));
        QCOMPARE(f.controller.currentPath(), std::nullopt);
        QCOMPARE(f.selfRecording, (QList<bool>{true, false}));
        // A ticker left running would go on changing elapsed() after the end.
        QCOMPARE(f.timers.runningTickers(), 0);
    }

    // The second caller gets an empty result at once and the first keeps its recording.
    void startWhileRecordingLeavesTheRunningRecording()
    {
        Fixture f;
        StartedTask<std::optional<RecordingResult>> first(f.controller.startAndAwait());
        f.timers.advance(1s);
        const QString path = *f.controller.currentPath();

        StartedTask<std::optional<RecordingResult>> second(f.controller.startAndAwait());
        QVERIFY(second.done());
        QCOMPARE(*second.value(), std::nullopt);
        QCOMPARE(f.recorder.starts, 1);
        QCOMPARE(*f.controller.currentPath(), path);
        f.timers.advance(1s);
        // One second before and one after the second start make 2 s, so that start neither reset
        // the count nor added a second ticker.
        QCOMPARE(f.controller.elapsed(), 2s);
        QVERIFY(!first.done());

        StartedTask<void> stopping(f.controller.stop());
        f.recorder.answerStop();
        QVERIFY(first.value()->has_value());
    }

    // The recorder never answers within the limit, so the controller has to build the result from
    // what it knows itself.
    void stopThatNeverAnswersHandsOverWhatWasCaptured()
    {
        Fixture f;
        LogCapture log;
        StartedTask<std::optional<RecordingResult>> recording(f.controller.startAndAwait());
        const QString path = *f.controller.currentPath();
        f.timers.advance(3s);
        StartedTask<void> stopping(f.controller.stop());
        // One millisecond short of the limit; the next advance reaches exactly 6000 ms.
        f.timers.advance(5999ms);
        QVERIFY(!recording.done());

        f.timers.advance(1ms);
        QVERIFY(recording.done());
        // The length is the 3 s counted up to the stop, without the 6 s of waiting. The size is 0
        // because only the recorder's answer would have given it.
        QCOMPARE(*recording.value(), std::optional(RecordingResult{path, 3s, 0}));
        QCOMPARE(f.controller.error(),
                 std::optional(
                     QStringLiteral("Recording was slow to finalize — saved what we captured.")));
        QVERIFY(
            log.contains(QStringLiteral("[RecordingController] stop TIMED OUT after 6s — "
                                        "recorder.stop() hung; audio may be missing/partial at ") +
                         path));
        QCOMPARE(f.selfRecording, (QList<bool>{true, false}));

        // The late answer is dropped.
        f.recorder.answerStop();
        // The answer carries size 5, so a 0 here shows that it did not replace the result already
        // handed over.
        QCOMPARE(recording.value()->value().sizeBytes, 0);
    }

    // Cancelling releases the caller first and cleans up afterwards: the wait ends with no result
    // while cancel() itself is still held up by the recorder.
    void cancelEndsTheWaitBeforeTheRecorderStops()
    {
        Fixture f;
        StartedTask<std::optional<RecordingResult>> recording(f.controller.startAndAwait());
        const QString path = *f.controller.currentPath();
        StartedTask<void> cancelling(f.controller.cancel());
        QVERIFY(recording.done());
        QCOMPARE(*recording.value(), std::nullopt);
        QVERIFY(!f.controller.isRecording());
        QVERIFY(!cancelling.done());
        QCOMPARE(f.recorder.stops, 1);

        // A second stop or cancel while the first waits does nothing.
        StartedTask<void> secondStop(f.controller.stop());
        // Returns at once without reaching the recorder. A second call to it would replace the
        // fake's pending answer, and the first one could then no longer be given.
        QVERIFY(secondStop.done());
        QCOMPARE(f.recorder.stops, 1);

        f.recorder.answerStop();
        QVERIFY(cancelling.done());
        // Once the recorder has let go, the file and its mark are both gone, so a cancelled
        // recording cannot come back as a recovered note.
        QVERIFY(!QFile::exists(path));
        QVERIFY(f.files.unsavedRecordings().isEmpty());
        QCOMPARE(f.selfRecording, (QList<bool>{true, false}));
        QCOMPARE(f.controller.error(), std::nullopt);
    }

    // Each row sets what the fake does and what the user then sees. The last column tells how far
    // the start got: a denied permission never switches self-recording on, while a failed start
    // switches it on and off again.
    void failuresReachTheUser_data()
    {
        QTest::addColumn<bool>("permitted");
        QTest::addColumn<std::optional<QString>>("startFailure");
        QTest::addColumn<bool>("stopFails");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<bool>>("selfRecording");

        QTest::newRow("permission denied")
            << false << std::optional<QString>() << false
            << QStringLiteral("Microphone permission denied.") << QList<bool>{};
        QTest::newRow("start fails")
            << true << std::optional(QStringLiteral("Connection refused")) << false
            << QStringLiteral("Could not start recording: Connection refused")
            << QList<bool>{true, false};
        QTest::newRow("stop fails")
            << true << std::optional<QString>() << true
            << QStringLiteral("Could not stop recording: device gone") << QList<bool>{true, false};
    }

    void failuresReachTheUser()
    {
        QFETCH(bool, permitted);
        QFETCH(std::optional<QString>, startFailure);
        QFETCH(bool, stopFails);
        QFETCH(QString, error);
        QFETCH(QList<bool>, selfRecording);

        Fixture f;
        // With a message already there, a row passes only if the new failure replaces it.
        f.controller.setFlowError(QStringLiteral("an earlier message"));
        f.recorder.permitted = permitted;
        f.recorder.startFailure = startFailure;
        // Attached after the earlier message was set, so that only changes from the recording
        // itself are counted.
        QSignalSpy changes(&f.controller, &RecordingController::changed);
        StartedTask<std::optional<RecordingResult>> recording(f.controller.startAndAwait());
        if (stopFails) {
            // The stop has to be under way before failStop(), which needs the pending answer that
            // the fake's stop() creates.
            StartedTask<void> stopping(f.controller.stop());
            f.recorder.failStop("device gone");
            QVERIFY(stopping.done());
        }
        QVERIFY(recording.done());
        // In all three cases the caller gets an empty result, not an exception; the reason is
        // found only in error().
        QCOMPARE(*recording.value(), std::nullopt);
        QVERIFY(!f.controller.isRecording());
        QCOMPARE(f.controller.error(), std::optional(error));
        QVERIFY(changes.count() > 0);
        QCOMPARE(f.selfRecording, selfRecording);
        // A recording that failed to start leaves no file behind to be recovered.
        if (startFailure) {
            QVERIFY(f.files.unsavedRecordings().isEmpty());
        }
    }

    // Uses a denied permission to leave an error behind, then allows it and starts again on the
    // same controller.
    void nextStartClearsTheError()
    {
        Fixture f;
        f.recorder.permitted = false;
        StartedTask<std::optional<RecordingResult>> denied(f.controller.startAndAwait());
        QVERIFY(f.controller.error());
        f.recorder.permitted = true;
        StartedTask<std::optional<RecordingResult>> recording(f.controller.startAndAwait());
        QCOMPARE(f.controller.error(), std::nullopt);
        QVERIFY(f.controller.isRecording());
        // Ends the second recording, so that its waiting coroutine finishes inside the test.
        StartedTask<void> stopping(f.controller.stop());
        f.recorder.answerStop();
    }

    void settersNotifyOnlyOnChange()
    {
        Fixture f;
        QSignalSpy changes(&f.controller, &RecordingController::changed);
        // The sheet is hidden and no error is set in a new controller, so neither call changes
        // anything or may notify.
        f.controller.setSheetVisible(false);
        f.controller.clearError();
        QCOMPARE(changes.count(), 0);
        f.controller.setSheetVisible(true);
        f.controller.setFlowError(QStringLiteral("Could not save note: disk full"));
        f.controller.clearError();
        // One for showing the sheet, one for setting the error and one for clearing it.
        QCOMPARE(changes.count(), 3);

        int reopened = 0;
        // No handler is set yet, so this request is dropped and not kept for later: the count
        // below is 1, not 2.
        f.controller.requestReopen();
        f.controller.setOnReopenRequested([&reopened] { ++reopened; });
        f.controller.requestReopen();
        QCOMPARE(reopened, 1);
    }
};

QTEST_GUILESS_MAIN(TestRecordingController)
#include "test_recording_controller.moc"
