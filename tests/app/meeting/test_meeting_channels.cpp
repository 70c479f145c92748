// The app's ends of the meeting channels against a host end played by the test: what the
// detector, the notifications and the meeting recorder send, how they read the answers,
// and what the host's calls and events turn into.

#include "fake_meeting_host.h"
#include "meeting/meeting_audio_recorder.h"
#include "meeting/native_meeting_detector.h"
#include "meeting/native_meeting_notifications.h"

#include <QTest>

using namespace ketravo;
using namespace ketravo::test;
using namespace std::chrono_literals;

namespace {

// Must match the names FakeMeetingHost sets its handlers on. booleanAnswers() also compares a
// row's channel with this one to decide which object to ask.
const QString watcher = QStringLiteral("kt.meetingwatcher");
const QString notificationsChannel = QStringLiteral("kt.notifications");
const QString recorderChannel = QStringLiteral("kt.meetingrecorder");

// The fake host throws this from its handler, and the app's end receives it as an error reply. The
// test that uses it checks the type only, not the code or the message.
runtime::PlatformError stopFailed()
{
    return runtime::PlatformError(QStringLiteral("stop_failed"), QStringLiteral("mixdownFailed"));
}

} // namespace

// Each test that needs a host builds a new one, so the recorded calls start empty and exact counts
// and lists can be compared.
class TestMeetingChannels : public QObject
{
    Q_OBJECT

private slots:
    void displayNames_data();
    void displayNames();
    void detectorCallsTheWatcher_data();
    void detectorCallsTheWatcher();
    void booleanAnswers_data();
    void booleanAnswers();
    void detectedMeetingsReachTheListenerWhileItIsAttached();
    void acceptedPromptsBecomeStartRequests_data();
    void acceptedPromptsBecomeStartRequests();
    void promptNamesTheMeeting();
    void recorderStartsWithThePath();
    void recorderStartFailuresReachTheCaller();
    void recorderStopReadsTheAnswer_data();
    void recorderStopReadsTheAnswer();
    void failedStopKeepsTheRecordingForTheNextStop();
};

void TestMeetingChannels::displayNames_data()
{
    QTest::addColumn<QVariant>("event");
    QTest::addColumn<QString>("app");
    QTest::addColumn<QString>("displayName");

    // Takes a QVariant instead of a string so that a row can also send an app that is not text.
    auto event = [](const QVariant& app) {
        return QVariant(QVariantMap{{"type", "meetingDetected"}, {"app", app}});
    };
    QTest::newRow("zoom") << event("us.zoom.xos") << "us.zoom.xos"
                          << "Zoom";
    QTest::newRow("teams") << event("com.microsoft.teams2") << "com.microsoft.teams2"
                           << "Microsoft Teams";
    // Two identifiers lead to the same display name, so the name cannot be turned back into the
    // identifier. The event therefore keeps both.
    QTest::newRow("teams classic") << event("com.microsoft.teams") << "com.microsoft.teams"
                                   << "Microsoft Teams";
    QTest::newRow("webex") << event("com.cisco.webexmeetingsapp") << "com.cisco.webexmeetingsapp"
                           << "Webex";
    QTest::newRow("facetime") << event("com.apple.FaceTime") << "com.apple.FaceTime"
                              << "FaceTime";
    QTest::newRow("unknown is shown as it is") << event("org.jitsi.meet") << "org.jitsi.meet"
                                               << "org.jitsi.meet";
    // The lookup is case-sensitive: the upper-case form is not recognised and is shown unchanged.
    QTest::newRow("matched exactly") << event("US.ZOOM.XOS") << "US.ZOOM.XOS"
                                     << "US.ZOOM.XOS";
    QTest::newRow("no app") << QVariant(QVariantMap{{"type", "meetingDetected"}}) << ""
                            << "";
    // A number is not converted to the text "42" but treated like a missing app, which gives an
    // empty name.
    QTest::newRow("app not a text") << event(42) << ""
                                    << "";
    // Even an event without a map yields an empty event and no failure, so the app still learns
    // that a meeting was detected.
    QTest::newRow("null event") << QVariant() << ""
                                << "";
}

void TestMeetingChannels::displayNames()
{
    QFETCH(QVariant, event);
    QFETCH(QString, app);
    QFETCH(QString, displayName);

    const MeetingDetectedEvent detected = MeetingDetectedEvent::fromChannel(event);
    QCOMPARE(detected.app, app);
    QCOMPARE(detected.appDisplayName(), displayName);
}

void TestMeetingChannels::detectorCallsTheWatcher_data()
{
    // Each row carries the action itself, so one test body serves them all. The Call alias fixes
    // the parameter type for the generic lambdas and gives QFETCH the exact type it asks for.
    QTest::addColumn<std::function<void(NativeMeetingDetector&)>>("call");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("arguments");

    using Call = std::function<void(NativeMeetingDetector&)>;
    QTest::newRow("start") << Call([](auto& detector) { awaitTask(detector.start()); }) << "start"
                           << QVariant();
    QTest::newRow("stop") << Call([](auto& detector) { awaitTask(detector.stop()); }) << "stop"
                          << QVariant();
    // Returns without anything to await, unlike start() and stop(). The test body therefore waits
    // for the call to reach the host.
    QTest::newRow("self recording")
        << Call([](auto& detector) { detector.setSelfRecording(true); }) << "setSelfRecording"
        << QVariant(QVariantMap{{"active", true}});
    QTest::newRow("self recording ended")
        << Call([](auto& detector) { detector.setSelfRecording(false); }) << "setSelfRecording"
        << QVariant(QVariantMap{{"active", false}});
}

void TestMeetingChannels::detectorCallsTheWatcher()
{
    QFETCH(std::function<void(NativeMeetingDetector&)>, call);
    QFETCH(QString, method);
    QFETCH(QVariant, arguments);

    FakeMeetingHost host;
    NativeMeetingDetector detector(host.appEnd());
    call(detector);
    QVERIFY(host.waitForCalls(watcher, 1));
    // waitForCalls() is satisfied by one call or more, so the exact count is checked separately.
    QCOMPARE(host.calls(watcher).size(), 1);
    QCOMPARE(host.calls(watcher).first().method, method);
    QCOMPARE(host.calls(watcher).first().arguments, arguments);
}

void TestMeetingChannels::booleanAnswers_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("reply");
    QTest::addColumn<bool>("answer");

    // Two methods with three replies each give six rows. The null reply is what a host gives when
    // it has no answer set, and it has to read as false.
    for (const auto& [channel, method] :
         {std::pair(watcher, QStringLiteral("supportsSystemAudioCapture")),
          std::pair(notificationsChannel, QStringLiteral("requestAuthorization"))}) {
        const QByteArray name = method.toUtf8();
        QTest::newRow(name + " true") << channel << method << QVariant(true) << true;
        QTest::newRow(name + " false") << channel << method << QVariant(false) << false;
        QTest::newRow(name + " null") << channel << method << QVariant() << false;
    }
}

void TestMeetingChannels::booleanAnswers()
{
    QFETCH(QString, channel);
    QFETCH(QString, method);
    QFETCH(QVariant, reply);
    QFETCH(bool, answer);

    FakeMeetingHost host;
    host.answer(channel, method, reply);
    // Both objects are built for every row, although only one is asked. The exact method list
    // below also shows that building them sends nothing on the tested channel.
    NativeMeetingDetector detector(host.appEnd());
    NativeMeetingNotifications notifications(host.appEnd());
    const bool answered = channel == watcher ? awaitTask(detector.supportsSystemAudioCapture())
                                             : awaitTask(notifications.requestAuthorization());
    QCOMPARE(answered, answer);
    QCOMPARE(host.methods(channel), QStringList{method});

    // Without a host the failure reaches the caller: the settings stay as they were.
    host.removeHandler(channel);
    // A null reply becomes false, but a channel without a handler throws, so a caller can tell
    // "no" from "nobody there". The answer set above still exists in the fake but is not reached
    // once the handler is gone.
    QVERIFY_THROWS_EXCEPTION(runtime::MissingImplementationError,
                             channel == watcher ? awaitTask(detector.supportsSystemAudioCapture())
                                                : awaitTask(notifications.requestAuthorization()));
}

void TestMeetingChannels::detectedMeetingsReachTheListenerWhileItIsAttached()
{
    FakeMeetingHost host;
    NativeMeetingDetector detector(host.appEnd());
    // Declared outside the inner scope because the listener writes to it by reference and must not
    // outlive it.
    QList<MeetingDetectedEvent> events;
    {
        // The subscription has to be held in a variable: its destruction at the end of the scope
        // is what detaches the listener.
        const runtime::EventSubscription subscription =
            detector.events([&](const MeetingDetectedEvent& event) { events.append(event); });
        // The host has no sink to send through until the subscription has reached it, and
        // sendMeeting() does not check for one.
        QVERIFY(spinUntil([&] { return host.hasMeetingListener(); }));
        host.sendMeeting(QVariantMap{{"type", "meetingDetected"}, {"app", "us.zoom.xos"}});
        host.sendMeeting(QVariantMap{{"type", "meetingDetected"}});
        QVERIFY(spinUntil([&] { return events.size() == 2; }));
        // Events arrive in the order they were sent, and the one without an app is delivered with
        // an empty identifier instead of being dropped.
        QCOMPARE(events, (QList<MeetingDetectedEvent>{{"us.zoom.xos"}, {""}}));
    }
    // Gone with the subscription: the host stops sending.
    QVERIFY(spinUntil([&] { return !host.hasMeetingListener(); }));
}

void TestMeetingChannels::acceptedPromptsBecomeStartRequests_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("arguments");
    QTest::addColumn<int>("requests");

    QTest::newRow("start action") << "notificationAction"
                                  << QVariant(QVariantMap{{"action", "start"}}) << 1;
    QTest::newRow("other action") << "notificationAction"
                                  << QVariant(QVariantMap{{"action", "dismiss"}}) << 0;
    QTest::newRow("no arguments") << "notificationAction" << QVariant() << 0;
    // The number 1 is not accepted as an action, so the value must be text and equal to "start".
    QTest::newRow("action not a text")
        << "notificationAction" << QVariant(QVariantMap{{"action", 1}}) << 0;
    // The arguments are those of a real start. Only the method name differs, which shows that both
    // are checked.
    QTest::newRow("other method") << "somethingElse" << QVariant(QVariantMap{{"action", "start"}})
                                  << 0;
}

void TestMeetingChannels::acceptedPromptsBecomeStartRequests()
{
    QFETCH(QString, method);
    QFETCH(QVariant, arguments);
    QFETCH(int, requests);

    FakeMeetingHost host;
    NativeMeetingNotifications notifications(host.appEnd());
    QObject listener;
    int received = 0;
    notifications.onStartRecordingRequested().subscribe(
        &listener, [&](const StartRecordingRequest&) { ++received; });

    // Every call is answered with null.
    QCOMPARE(host.callApp(method, arguments), QVariant());
    // Read without waiting: the request must have been raised before the reply went back to the
    // host.
    QCOMPARE(received, requests);
}

void TestMeetingChannels::promptNamesTheMeeting()
{
    FakeMeetingHost host;
    NativeMeetingNotifications notifications(host.appEnd());
    // There is no result to await, so the wait on the host's side is what shows that the prompt
    // was sent.
    notifications.showMeetingPrompt(QStringLiteral("Zoom"));
    QVERIFY(host.waitForCalls(notificationsChannel, 1));
    const runtime::MethodCall call = host.calls(notificationsChannel).first();
    QCOMPARE(call.method, QStringLiteral("showMeetingPrompt"));
    QCOMPARE(call.arguments, QVariant(QVariantMap{{"appName", "Zoom"}}));
}

void TestMeetingChannels::recorderStartsWithThePath()
{
    FakeMeetingHost host;
    MeetingAudioRecorder recorder(host.appEnd());
    // Permission is granted without asking the host: the list checked below contains "start" and
    // nothing else.
    QVERIFY(awaitTask(recorder.hasPermission()));
    awaitTask(recorder.start(QStringLiteral("/data/recordings/rec_1.m4a")));
    QCOMPARE(host.methods(recorderChannel), QStringList{"start"});
    QCOMPARE(host.calls(recorderChannel).first().arguments,
             QVariant(QVariantMap{{"path", "/data/recordings/rec_1.m4a"}}));
}

void TestMeetingChannels::recorderStartFailuresReachTheCaller()
{
    FakeMeetingHost host;
    MeetingAudioRecorder recorder(host.appEnd());
    host.answer(
        recorderChannel, QStringLiteral("start"),
        runtime::PlatformError(QStringLiteral("start_failed"), QStringLiteral("noMonitorSource")));
    // Caught by hand because the code and the message are compared as well.
    // QVERIFY_THROWS_EXCEPTION checks only the type.
    try {
        awaitTask(recorder.start(QStringLiteral("/tmp/x.m4a")));
        QFAIL("the start succeeded");
    } catch (const runtime::PlatformError& error) {
        QCOMPARE(error.code(), QStringLiteral("start_failed"));
        QCOMPARE(error.message(), QStringLiteral("noMonitorSource"));
    }
    // A host without the meeting recorder.
    host.removeHandler(recorderChannel);
    // The error reply set above no longer plays a part. Without a handler the failure has another
    // type, so a caller that handles only PlatformError would miss it.
    QVERIFY_THROWS_EXCEPTION(runtime::MissingImplementationError,
                             awaitTask(recorder.start(QStringLiteral("/tmp/x.m4a"))));
}

void TestMeetingChannels::recorderStopReadsTheAnswer_data()
{
    QTest::addColumn<QVariant>("reply");
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<qint64>("sizeBytes");

    const QString asked = QStringLiteral("/data/recordings/rec_asked.m4a");
    // The path differs from the one asked for and the duration from the 3.5 s on the clock, so the
    // row shows that the host's values win over the recorder's own.
    QTest::newRow("full answer") << QVariant(QVariantMap{{"path", "/data/recordings/rec_made.m4a"},
                                                         {"durationMs", qint64(754000)},
                                                         {"sizeBytes", qint64(6030000)}})
                                 << "/data/recordings/rec_made.m4a" << qint64(754000)
                                 << qint64(6030000);
    // The clock moved 3.5 s between start and stop.
    QTest::newRow("no duration: time since start")
        << QVariant(QVariantMap{{"path", asked}, {"sizeBytes", qint64(10)}}) << asked
        << qint64(3500) << qint64(10);
    // The given 1200 ms is used although 3500 ms passed on the clock. The missing size has nothing
    // to fall back on and becomes 0.
    QTest::newRow("no path: the one asked for")
        << QVariant(QVariantMap{{"durationMs", qint64(1200)}}) << asked << qint64(1200)
        << qint64(0);
    // A null answer is not a failure. Each value gets its fallback: the path asked for, the
    // elapsed 3500 ms and size 0.
    QTest::newRow("null answer") << QVariant() << asked << qint64(3500) << qint64(0);
}

void TestMeetingChannels::recorderStopReadsTheAnswer()
{
    QFETCH(QVariant, reply);
    QFETCH(QString, path);
    QFETCH(qint64, durationMs);
    QFETCH(qint64, sizeBytes);

    FakeMeetingHost host;
    std::chrono::steady_clock::time_point now{};
    // The recorder reads the time through this lambda, which refers to now, so changing the
    // variable moves its clock without any real waiting. The variable must outlive the recorder.
    MeetingAudioRecorder recorder(host.appEnd(), [&] { return now; });
    host.answer(recorderChannel, QStringLiteral("stop"), reply);
    awaitTask(recorder.start(QStringLiteral("/data/recordings/rec_asked.m4a")));
    // Has to lie between start and stop: the recorder works out a missing duration as the
    // difference between the two, here 3500 ms.
    now += 3500ms;
    const RecordingResult result = awaitTask(recorder.stop());
    QCOMPARE(result.path, path);
    QCOMPARE(result.duration.count(), durationMs);
    QCOMPARE(result.sizeBytes, sizeBytes);
    // The type is not part of any answer above. The recorder supplies it.
    QCOMPARE(result.mimeType, QStringLiteral("audio/m4a"));
}

void TestMeetingChannels::failedStopKeepsTheRecordingForTheNextStop()
{
    FakeMeetingHost host;
    std::chrono::steady_clock::time_point now{};
    MeetingAudioRecorder recorder(host.appEnd(), [&] { return now; });
    awaitTask(recorder.start(QStringLiteral("/data/recordings/rec_kept.m4a")));
    now += 2s;
    host.answer(recorderChannel, QStringLiteral("stop"), stopFailed());
    // The failure must reach the caller, and it must not clear the path and the start time, which
    // the next stop needs.
    QVERIFY_THROWS_EXCEPTION(runtime::PlatformError, awaitTask(recorder.stop()));

    now += 1s;
    // Replaces the error answer, as the fake keeps one answer per channel and method. The empty
    // map leaves out every value, so the recorder has to use what it kept.
    host.answer(recorderChannel, QStringLiteral("stop"), QVariant(QVariantMap{}));
    const RecordingResult result = awaitTask(recorder.stop());
    QCOMPARE(result.path, QStringLiteral("/data/recordings/rec_kept.m4a"));
    // Counted from the start, 2 s + 1 s = 3000 ms. Had the failed stop reset the start time, this
    // would be 1000 ms.
    QCOMPARE(result.duration, 3000ms);

    // That stop ended the recording: nothing is left to fall back on.
    const RecordingResult after = awaitTask(recorder.stop());
    // The host still answers with the empty map, but the successful stop cleared both the path and
    // the start time. That gives an empty path and 0 ms, although the clock still stands at 3 s.
    QCOMPARE(after.path, QString());
    QCOMPARE(after.duration, 0ms);
}

// A QCoreApplication is enough here: the awaited tasks need an event loop but no window system.
QTEST_GUILESS_MAIN(TestMeetingChannels)
#include "test_meeting_channels.moc"
