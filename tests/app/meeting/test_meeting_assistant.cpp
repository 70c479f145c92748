// What the app shell does with meetings, with the test as the shell: a detected meeting
// is offered by its display name, and an accepted prompt either records the meeting
// through the meeting flow (microphone and system audio, host end played by the test) into
// a saved note, or asks the shell for the new-note sheet.

#include "api/api_client.h"
#include "fake_meeting_host.h"
#include "manual_timers.h"
#include "meeting/meeting_assistant.h"
#include "meeting/meeting_audio_recorder.h"
#include "memory_secure_store.h"
#include "memory_token_store.h"
#include "started_task.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ketravo;
using namespace ketravo::test;

namespace {

// FakeMeetingHost files the calls it receives under these exact names. A name that differs here
// finds an empty list: a wait for a call would run out, while a check for zero calls would pass
// without proving anything.
const QString watcher = QStringLiteral("kt.meetingwatcher");
const QString notificationsChannel = QStringLiteral("kt.notifications");
const QString recorderChannel = QStringLiteral("kt.meetingrecorder");

using Stored = QHash<QString, QString>;

// Connectivity that stays up: the question is answered at once with true, and the stream is built
// with true and gets no further value here. The choice of transcriber therefore does not vary with
// the machine's real network.
class Online final : public ConnectivityMonitor
{
public:
    QCoro::Task<bool> isOnline() override { co_return true; }
    ChangeStream<bool>& onlineChanges() override { return _changes; }

private:
    ChangeStream<bool> _changes{true};
};

// The shell: counts the new-note sheets it was asked to open.
struct FakeShell
{
    // Connects first and calls listen() last, so a request raised as soon as the assistant listens
    // is already counted. Tests create the shell after the fixture, so it is destroyed before the
    // assistant it refers to.
    explicit FakeShell(MeetingAssistant& assistant)
    {
        // With context as the receiver, Qt drops the connection when the shell is destroyed, so
        // the lambda cannot touch a counter that is gone.
        QObject::connect(&assistant, &MeetingAssistant::microphoneNoteRequested, &context,
                         [this] { ++newNoteSheets; });
        assistant.listen();
    }

    QObject context;
    int newNoteSheets = 0;
};

// Wires the app's meeting classes to the fake host, with temporary files and in-memory stores. The
// member initialisers use members declared above them, so the order of declaration matters: host
// comes first because the detector, the notifications and the recorder hold on to its app end, and
// it is destroyed after them.
struct Fixture
{
    Fixture()
    {
        // The host writes the meeting's file at the path it was given, and answers with it.
        host.answer(recorderChannel, QStringLiteral("start"), [this](const QVariant& arguments) {
            // Remembered because the stop answer below returns the same path, and the tests
            // compare it with the audio path of the saved note.
            recordingPath = arguments.toMap().value(QStringLiteral("path")).toString();
            QFile file(recordingPath);
            // The text is 13 bytes long, the size that the stop answer reports. Keep the two equal
            // when changing either.
            if (file.open(QIODevice::WriteOnly)) {
                file.write("meeting audio");
            }
            return FakeMeetingHost::Answer(QVariant());
        });
        // The length is fixed at 61000 ms, however briefly the test really records.
        host.answer(recorderChannel, QStringLiteral("stop"), [this](const QVariant&) {
            return FakeMeetingHost::Answer(QVariant(QVariantMap{{"path", recordingPath},
                                                                {"durationMs", qint64(61000)},
                                                                {"sizeBytes", qint64(13)}}));
        });
        // Carries the controller's recording state to the detector, which passes it to the host as
        // "setSelfRecording". The watcher calls checked in the tests below come through this link.
        // The detector is declared before the controller, so it still exists whenever the
        // controller calls back.
        controller.setOnSelfRecordingChanged(
            [this](bool active) { detector.setSelfRecording(active); });
    }

    // Reads the table directly instead of asking the repository, so a test sees what was really
    // stored.
    std::vector<Note> notes() { return awaitTask(database.select(Query<NotesTable>())); }

    FakeMeetingHost host;
    NativeMeetingDetector detector{host.appEnd()};
    NativeMeetingNotifications notifications{host.appEnd()};
    std::shared_ptr<MemorySecureStore> keychain = std::make_shared<MemorySecureStore>();
    // Shares the keychain with the tests: they put raw values into it and then call refresh() to
    // have the settings read them.
    MeetingSettings settings{std::make_shared<SecureMeetingPreferenceStore>(keychain)};
    QTemporaryDir root;
    AppDatabase database{root.filePath(QStringLiteral("ketravo.sqlite"))};
    JobQueue queue{database, 5};
    MemoryTokenStore tokens;
    ApiClient client{AppConfig(AppEnvironment::localDev, QStringLiteral("http://127.0.0.1:9")),
                     tokens};
    HttpNotesApi api{client};
    // Has a secure store of its own, so the meeting values put into keychain cannot affect the
    // cloud preference.
    SecureCloudAiPreferenceStore cloudAi{std::make_shared<MemorySecureStore>()};
    NotesRepository notesRepository{api, cloudAi, database, queue};
    LocalWhisperTranscriber onDevice;
    LocalWhisperTranscriber cloud;
    Online connectivity;
    TranscriptionPolicy policy{onDevice, cloud, cloudAi, connectivity};
    RecordingFiles files{root.filePath(QStringLiteral("recordings"))};
    MeetingAudioRecorder recorder{host.appEnd()};
    // Shared by the controller and the flow. No test here touches these timers, so the checks have
    // to hold without the test moving them on.
    ManualTimers timers;
    RecordingController controller{recorder, files, timers};
    NoteDraftController draft;
    VoiceNoteRecordingFlow flow{
        controller, draft, notesRepository, policy, []() -> QCoro::Task<void> { co_return; },
        timers};
    MeetingAssistant assistant{detector, notifications, settings, draft, flow};
    QString recordingPath;
};

} // namespace

class TestMeetingAssistant : public QObject
{
    Q_OBJECT

private slots:
    void detectedMeetingIsOfferedByName_data();
    void detectedMeetingIsOfferedByName();
    void acceptedPrompt_data();
    void acceptedPrompt();
    void hostWithoutMeetingRecorderShowsTheStartFailure();
    void promptAcceptedDuringAMeetingKeepsItsTitle();
};

void TestMeetingAssistant::detectedMeetingIsOfferedByName_data()
{
    QTest::addColumn<QVariant>("app");
    QTest::addColumn<QString>("appName");

    QTest::newRow("zoom") << QVariant("us.zoom.xos") << "Zoom";
    QTest::newRow("teams") << QVariant("com.microsoft.teams2") << "Microsoft Teams";
    QTest::newRow("unknown identifier") << QVariant("net.example.call") << "net.example.call";
    // The invalid QVariant makes the test leave the "app" key out of the event altogether. The
    // prompt is still expected, with an empty name.
    QTest::newRow("no identifier") << QVariant() << "";
}

void TestMeetingAssistant::detectedMeetingIsOfferedByName()
{
    QFETCH(QVariant, app);
    QFETCH(QString, appName);

    Fixture fixture;
    FakeShell shell(fixture.assistant);
    // sendMeeting() dereferences the host's sink, which is empty until the app's subscription has
    // arrived. Sending before this wait succeeds would be undefined behaviour.
    QVERIFY(spinUntil([&] { return fixture.host.hasMeetingListener(); }));
    QVariantMap event{{"type", "meetingDetected"}};
    if (!app.isNull()) {
        event.insert("app", app);
    }
    fixture.host.sendMeeting(event);
    QVERIFY(fixture.host.waitForCalls(notificationsChannel, 1));
    const runtime::MethodCall prompt = fixture.host.calls(notificationsChannel).first();
    QCOMPARE(prompt.method, QStringLiteral("showMeetingPrompt"));
    QCOMPARE(prompt.arguments, QVariant(QVariantMap{{"appName", appName}}));
    // The optional must hold a value even in the row without an identifier: an empty name means a
    // meeting without a known app, which differs from no meeting at all.
    QCOMPARE(fixture.assistant.lastMeetingName(), std::optional(appName));
    // Detection only offers the meeting. Nothing is opened until the prompt is accepted.
    QCOMPARE(shell.newNoteSheets, 0);
}

void TestMeetingAssistant::acceptedPrompt_data()
{
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<bool>("captureSupported");
    QTest::addColumn<QString>("detectedApp");
    // Empty: the shell is asked for the new-note sheet instead.
    QTest::addColumn<QString>("meetingTitle");

    // The last column picks the branch that acceptedPrompt() checks: a title means a recording
    // through the host, an empty one means the new-note sheet.
    const Stored systemAudio{{"ketravo.meeting.detection_enabled", "true"},
                             {"ketravo.meeting.system_audio_enabled", "true"},
                             {"ketravo.meeting.system_audio_consent_shown", "true"}};
    QTest::newRow("system audio, after a detected meeting") << systemAudio << true << "us.zoom.xos"
                                                            << "Meeting: Zoom";
    QTest::newRow("system audio, unknown application") << systemAudio << true << "net.example.call"
                                                       << "Meeting: net.example.call";
    // A notification left over from an earlier run.
    QTest::newRow("system audio, nothing detected in this run") << systemAudio << true << ""
                                                                << "Meeting";
    // The stored choice is the same as in the rows above. Only the missing capture support sends
    // the user to the sheet.
    QTest::newRow("system audio enabled but not capturable")
        << systemAudio << false << "us.zoom.xos"
        << "";
    // The reverse case: capture is supported, but "system_audio_enabled" was never stored, so
    // having seen the consent is not enough to record system audio.
    QTest::newRow("not now, mic only")
        << Stored{{"ketravo.meeting.detection_enabled", "true"},
                  {"ketravo.meeting.system_audio_consent_shown", "true"}}
        << true << "us.zoom.xos"
        << "";
}

void TestMeetingAssistant::acceptedPrompt()
{
    QFETCH(Stored, stored);
    QFETCH(bool, captureSupported);
    QFETCH(QString, detectedApp);
    QFETCH(QString, meetingTitle);

    Fixture fixture;
    for (auto entry = stored.cbegin(); entry != stored.cend(); ++entry) {
        fixture.keychain->put(entry.key(), entry.value());
    }
    // The values must already be in the keychain when refresh() reads them.
    awaitTask(fixture.settings.refresh());
    fixture.settings.setSystemAudioCaptureSupported(captureSupported);
    FakeShell shell(fixture.assistant);
    QVERIFY(spinUntil([&] { return fixture.host.hasMeetingListener(); }));
    // Without a detected app no event is sent, so the assistant has no name and the title is plain
    // "Meeting". Otherwise, the prompt arriving at the host shows that the event has been handled
    // before the prompt is accepted.
    if (!detectedApp.isEmpty()) {
        fixture.host.sendMeeting(QVariantMap{{"type", "meetingDetected"}, {"app", detectedApp}});
        QVERIFY(fixture.host.waitForCalls(notificationsChannel, 1));
    }

    fixture.host.callApp(QStringLiteral("notificationAction"), QVariantMap{{"action", "start"}});

    if (meetingTitle.isEmpty()) {
        // Checked without waiting: callApp() returns only after the app has replied, and the sheet
        // must have been requested by then.
        QCOMPARE(shell.newNoteSheets, 1);
        QVERIFY(!fixture.flow.busy());
        QVERIFY(!fixture.controller.isRecording());
        QCOMPARE(fixture.host.calls(recorderChannel).size(), 0);
        return;
    }
    QCOMPARE(shell.newNoteSheets, 0);
    QVERIFY(fixture.host.waitForCalls(recorderChannel, 1));
    QVERIFY(spinUntil([&] { return fixture.controller.isRecording(); }));
    // For "us.zoom.xos" the draft reads "Meeting: Zoom", so the title uses the display name and
    // not the identifier.
    QCOMPARE(fixture.draft.title(), meetingTitle);
    // The watcher ignores the app's own use of the microphone from before the capture.
    QCOMPARE(fixture.host.calls(watcher).first().method, QStringLiteral("setSelfRecording"));
    QCOMPARE(fixture.host.calls(watcher).first().arguments,
             QVariant(QVariantMap{{"active", true}}));

    awaitTask(fixture.controller.stop());
    // The flow goes on working after the controller has stopped. Reading the notes before it is
    // idle could miss the one being saved.
    QVERIFY(spinUntil([&] { return !fixture.flow.busy(); }));
    const std::vector<Note> notes = fixture.notes();
    QCOMPARE(notes.size(), std::size_t(1));
    QCOMPARE(notes[0].title, std::optional(meetingTitle));
    QCOMPARE(notes[0].localAudioPath, std::optional(fixture.recordingPath));
    QVERIFY(fixture.files.contains(fixture.recordingPath));
    // The draft is emptied after the save, so the next recording does not inherit this title.
    QCOMPARE(fixture.draft.title(), QString());
    // Two calls in all: active true at the start and false at the end. The wait is needed because
    // last() could otherwise still be the first call.
    QVERIFY(fixture.host.waitForCalls(watcher, 2));
    QCOMPARE(fixture.host.calls(watcher).last().arguments,
             QVariant(QVariantMap{{"active", false}}));
}

void TestMeetingAssistant::hostWithoutMeetingRecorderShowsTheStartFailure()
{
    Fixture fixture;
    // Only the system audio choice is stored. Accepting a prompt needs neither the detection key
    // nor the consent key.
    fixture.keychain->put("ketravo.meeting.system_audio_enabled", "true");
    awaitTask(fixture.settings.refresh());
    fixture.settings.setSystemAudioCaptureSupported(true);
    fixture.host.removeHandler(recorderChannel);
    FakeShell shell(fixture.assistant);

    fixture.host.callApp(QStringLiteral("notificationAction"), QVariantMap{{"action", "start"}});

    QVERIFY(spinUntil([&] { return !fixture.flow.busy(); }));
    // Only the beginning is compared, as the rest of the text comes from the error itself.
    QVERIFY(
        fixture.controller.errorText().startsWith(QStringLiteral("Could not start recording: ")));
    QVERIFY(!fixture.controller.isRecording());
    QCOMPARE(fixture.notes().size(), std::size_t(0));
    // A failed start is shown as an error and does not fall back to the new-note sheet.
    QCOMPARE(shell.newNoteSheets, 0);
    // The watcher hears that the app is not recording after all.
    QVERIFY(fixture.host.waitForCalls(watcher, 2));
    QCOMPARE(fixture.host.calls(watcher).last().arguments,
             QVariant(QVariantMap{{"active", false}}));
}

void TestMeetingAssistant::promptAcceptedDuringAMeetingKeepsItsTitle()
{
    Fixture fixture;
    fixture.keychain->put("ketravo.meeting.system_audio_enabled", "true");
    awaitTask(fixture.settings.refresh());
    fixture.settings.setSystemAudioCaptureSupported(true);
    FakeShell shell(fixture.assistant);
    fixture.host.callApp(QStringLiteral("notificationAction"), QVariantMap{{"action", "start"}});
    QVERIFY(spinUntil([&] { return fixture.controller.isRecording(); }));
    // Stands for a title typed during the recording. If the second prompt were acted on, it would
    // put the title back to "Meeting".
    fixture.draft.setTitle(QStringLiteral("Quarterly planning"));

    fixture.host.callApp(QStringLiteral("notificationAction"), QVariantMap{{"action", "start"}});

    QCOMPARE(fixture.draft.title(), QStringLiteral("Quarterly planning"));
    // The exact list also rules out a second "start", which would hand the host a new path in the
    // middle of the recording.
    QCOMPARE(fixture.host.methods(recorderChannel), QStringList{"start"});
    QCOMPARE(shell.newNoteSheets, 0);
    awaitTask(fixture.controller.stop());
    QVERIFY(spinUntil([&] { return !fixture.flow.busy(); }));
    QCOMPARE(fixture.notes().at(0).title, std::optional(QStringLiteral("Quarterly planning")));
}

// Runs the tests with a QCoreApplication: there is an event loop for the waits, but no display is
// needed.
QTEST_GUILESS_MAIN(TestMeetingAssistant)
#include "test_meeting_assistant.moc"
