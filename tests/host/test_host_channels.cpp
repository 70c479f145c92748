// The host's end of every channel, over the real messengers of both engines:
// each method with good and odd arguments, and the replies the app relies on.

#include "await_task.h"
#include "main_app_window.h"

#include <QTest>
#include <ketravo/runtime/app_library.h>
#include <ketravo/runtime/channel_errors.h>
#include <ketravo/runtime/event_channel.h>
#include <ketravo/runtime/method_channel.h>

using namespace ketravo;
using test::awaitTask;

namespace {

// Picks the messenger a row is sent through; _appEnd() does the mapping.
enum class Engine
{
    main,
    drawer
};

// The ways a call can end. notImplemented comes from a channel that is there but does not know the
// method, missing from a messenger on which nobody handles the channel.
enum class Reply
{
    success,
    error,
    notImplemented,
    missing
};

// One flat record for every ending. Fields that do not apply keep their empty defaults, so
// methodReplies() can compare all of them for each row without branching on the kind.
struct Outcome
{
    Reply kind = Reply::success;
    QVariant value;
    QString code;
    QString message;
};

// Waits for the reply and turns the channel exceptions into plain data, so an expected error is
// compared like any other value. An exception of another type still leaves this function and fails
// the test.
Outcome call(runtime::MessengerEnd& app, const QString& channel, const QString& method,
             const QVariant& arguments)
{
    try {
        return {Reply::success,
                awaitTask(runtime::MethodChannel(app, channel).invokeMethod(method, arguments)),
                {},
                {}};
    } catch (const runtime::PlatformError& error) {
        return {Reply::error, {}, error.code(), error.message()};
    } catch (const runtime::NotImplementedError&) {
        return {Reply::notImplemented, {}, {}, {}};
    } catch (const runtime::MissingImplementationError&) {
        return {Reply::missing, {}, {}, {}};
    }
}

// Builds argument and result maps inline in the table. If a key is given twice, the later entry
// replaces the earlier one.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap result;
    for (const auto& [key, value] : entries) {
        result.insert(key, value);
    }
    return result;
}

} // namespace

// Table-driven checks against one real window that lives for the whole run. The rows share its
// state: what one row starts, later rows still see, so the order of the rows matters for stateful
// channels such as the recorder.
class TestHostChannels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void methodReplies_data();
    void methodReplies();
    void eventChannelsAcceptListenersOnTheMainEngineOnly_data();
    void eventChannelsAcceptListenersOnTheMainEngineOnly();

private:
    runtime::MessengerEnd& _appEnd(Engine engine);

    // Declared before the window, which is built on a reference to it, so that the library is
    // destroyed last.
    std::unique_ptr<runtime::AppLibrary> _app;
    std::unique_ptr<host::MainAppWindow> _window;
};

void TestHostChannels::initTestCase()
{
    // Set before the window is built, so that whatever Qt derives from the application name
    // belongs to this test.
    QCoreApplication::setApplicationName(QStringLiteral("ketravo-test-host-channels"));
    _app = std::make_unique<runtime::AppLibrary>(QStringLiteral(KETRAVO_APP_LIBRARY_PATH));
    _window = std::make_unique<host::MainAppWindow>(*_app);
    // The drawer rows need the drawer's engine, and _appEnd() dereferences that pointer without
    // checking it. If it is still null after the toggle, the check below ends the run before any
    // row is tried.
    _window->quickDrawer().toggle();
    QVERIFY(_window->quickDrawer().engine());
}

void TestHostChannels::cleanupTestCase()
{
    // Only the window goes here. The library stays until the fixture itself is destroyed, so the
    // window cannot outlive it.
    _window.reset();
}

runtime::MessengerEnd& TestHostChannels::_appEnd(Engine engine)
{
    // Looked up afresh for each call and returned by reference; it is valid only as long as the
    // window is.
    return engine == Engine::main ? _window->engine().messenger().appEnd()
                                  : _window->quickDrawer().engine()->messenger().appEnd();
}

// Each row gives the call first (engine, channel, method, arguments) and then the whole expected
// outcome. Success rows leave code and message empty, error rows leave the value null.
void TestHostChannels::methodReplies_data()
{
    // Qt Test finds columns by name and checks their type, so each type here must be the one
    // QFETCH names in methodReplies().
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("arguments");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");

    // An invalid QVariant plays two parts in the table: null arguments on the way in and a null
    // result on the way out.
    const QVariant none;
    const QVariantMap empty;
    const QString whisper = QStringLiteral("kt.whisper");
    // The common answer to every transcribe call without a usable language: the reply then names
    // "en".
    const QVariant english = map({{"text", ""}, {"language", "en"}});
    // A language given as a string comes back in the reply: "de" in, "de" out.
    QTest::newRow("transcribe with a language")
        << Engine::main << whisper << "transcribe"
        << QVariant(map({{"path", "/tmp/a.m4a"}, {"language", "de"}})) << Reply::success
        << QVariant(map({{"text", ""}, {"language", "de"}})) << ""
        << "";
    QTest::newRow("transcribe with only a path")
        << Engine::main << whisper << "transcribe" << QVariant(map({{"path", "/tmp/a.m4a"}}))
        << Reply::success << english << ""
        << "";
    // The number is not converted to the string "7"; it counts as no language at all and the reply
    // falls back to "en".
    QTest::newRow("transcribe with a number as language")
        << Engine::main << whisper << "transcribe"
        << QVariant(map({{"path", "/tmp/a.m4a"}, {"language", 7}})) << Reply::success << english
        << ""
        << "";
    QTest::newRow("transcribe with null arguments")
        << Engine::main << whisper << "transcribe" << none << Reply::success << english << ""
        << "";
    // Arguments that are not a map are treated like null ones: the call succeeds with the defaults
    // instead of reporting an error.
    QTest::newRow("transcribe with a string argument")
        << Engine::main << whisper << "transcribe" << QVariant("/tmp/a.m4a") << Reply::success
        << english << ""
        << "";
    QTest::newRow("whisper, unknown method")
        << Engine::main << whisper << "translate" << none << Reply::notImplemented << none << ""
        << "";

    const QString watcher = QStringLiteral("kt.meetingwatcher");
    // The rows run in this order, so the watcher is stopped again before the rows that follow.
    for (const char* method : {"start", "stop"}) {
        QTest::addRow("watcher %s", method)
            << Engine::main << watcher << method << none << Reply::success << none << ""
            << "";
    }
    QTest::newRow("watcher supportsSystemAudioCapture, the session's sink has a monitor")
        << Engine::main << watcher << "supportsSystemAudioCapture" << none << Reply::success
        << QVariant(true) << ""
        << "";
    QTest::newRow("watcher, unknown method")
        << Engine::main << watcher << "bogus" << none << Reply::notImplemented << none << ""
        << "";
    // A value of the wrong type under the key is no error to the caller; the reply is the same
    // null as for a plain success.
    QTest::newRow("watcher setSelfRecording, string under active")
        << Engine::main << watcher << "setSelfRecording" << QVariant(map({{"active", "yes"}}))
        << Reply::success << none << ""
        << "";
    const QString notifications = QStringLiteral("kt.notifications");
    // Having no server is an ordinary answer, false, and not an error. The row relies on a test
    // session in which no notification server runs.
    QTest::newRow("notifications requestAuthorization, no notification server")
        << Engine::main << notifications << "requestAuthorization" << none << Reply::success
        << QVariant(false) << ""
        << "";
    QTest::newRow("notifications showMeetingPrompt, null arguments")
        << Engine::main << notifications << "showMeetingPrompt" << none << Reply::success << none
        << ""
        << "";
    QTest::newRow("notifications, unknown method")
        << Engine::main << notifications << "bogus" << none << Reply::notImplemented << none << ""
        << "";

    const QString recorder = QStringLiteral("kt.meetingrecorder");
    const QString missingPath = QStringLiteral("Missing 'path'.");
    // A missing key, a value of the wrong type and arguments that are no map all end in the same
    // code and message. As with the language above, the number 12 is not turned into a path.
    QTest::newRow("recorder start, empty map")
        << Engine::main << recorder << "start" << QVariant(empty) << Reply::error << none
        << "bad_args" << missingPath;
    QTest::newRow("recorder start, number under path")
        << Engine::main << recorder << "start" << QVariant(map({{"path", 12}})) << Reply::error
        << none << "bad_args" << missingPath;
    QTest::newRow("recorder start, null arguments")
        << Engine::main << recorder << "start" << none << Reply::error << none << "bad_args"
        << missingPath;
    // Here the call is well formed and only the state is wrong. The row holds because each
    // recorder start above it fails, so nothing is recording.
    QTest::newRow("recorder stop without recording")
        << Engine::main << recorder << "stop" << none << Reply::error << none << "stop_failed"
        << "notRecording";
    QTest::newRow("recorder, unknown method")
        << Engine::main << recorder << "pause" << none << Reply::notImplemented << none << ""
        << "";

    const QString quickDrawer = QStringLiteral("kt.quickdrawer");
    for (const char* method : {"hide", "showMainWindow"}) {
        QTest::addRow("quickdrawer %s", method)
            << Engine::main << quickDrawer << method << none << Reply::success << none << ""
            << "";
    }
    QTest::newRow("quickdrawer, unknown method")
        << Engine::main << quickDrawer << "open" << none << Reply::notImplemented << none << ""
        << "";

    const QString bridge = QStringLiteral("kt.drawerbridge");
    // From here on the calls go through the drawer's engine, the only one that serves this
    // channel.
    QTest::newRow("bridge syncNow")
        << Engine::drawer << bridge << "syncNow" << none << Reply::success << none << ""
        << "";
    QTest::newRow("bridge startVoiceNote")
        << Engine::drawer << bridge << "startVoiceNote" << none << Reply::success << none << ""
        << "";
    QTest::newRow("bridge openNote")
        << Engine::drawer << bridge << "openNote" << QVariant(map({{"id", "n1"}})) << Reply::success
        << none << ""
        << "";
    // Success says only that the call was taken; the reply does not tell whether a task was opened
    // for an id of the wrong type.
    QTest::newRow("bridge openTask, number as id")
        << Engine::drawer << bridge << "openTask" << QVariant(map({{"id", 5}})) << Reply::success
        << none << ""
        << "";
    QTest::newRow("bridge openNote, null arguments")
        << Engine::drawer << bridge << "openNote" << none << Reply::success << none << ""
        << "";
    // The name begins with the known method openNote, so this row also shows that method names are
    // matched whole and not by prefix.
    QTest::newRow("bridge, unknown method")
        << Engine::drawer << bridge << "openNotebook" << none << Reply::notImplemented << none << ""
        << "";

    // Each channel lives on one engine's messenger only.
    for (const char* channel : {"kt.whisper", "kt.meetingwatcher", "kt.notifications",
                                "kt.meetingrecorder", "kt.quickdrawer"}) {
        // The method name does not matter here. With no handler on this messenger the reply is
        // missing, whether or not the channel would know "start" on the main engine.
        QTest::addRow("%s on the drawer engine", channel)
            << Engine::drawer << channel << "start" << none << Reply::missing << none << ""
            << "";
    }
    // The same check the other way round: a method that succeeds on the drawer engine finds no
    // handler here.
    QTest::newRow("kt.drawerbridge on the main engine")
        << Engine::main << bridge << "syncNow" << none << Reply::missing << none << ""
        << "";
}

void TestHostChannels::methodReplies()
{
    QFETCH(Engine, engine);
    QFETCH(QString, channel);
    QFETCH(QString, method);
    QFETCH(QVariant, arguments);
    QFETCH(Reply, reply);
    QFETCH(QVariant, value);
    QFETCH(QString, code);
    QFETCH(QString, message);

    const Outcome outcome = call(_appEnd(engine), channel, method, arguments);
    // Compared first, so that a reply of the wrong kind is reported as such and not as a differing
    // value or code.
    QCOMPARE(outcome.kind, reply);
    QCOMPARE(outcome.value, value);
    QCOMPARE(outcome.code, code);
    QCOMPARE(outcome.message, message);
}

void TestHostChannels::eventChannelsAcceptListenersOnTheMainEngineOnly_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<bool>("accepted");
    for (const char* channel : {"kt.meetingwatcher/events", "kt.meetingrecorder/amplitude"}) {
        // Each stream appears once per engine, so a handler put on the wrong messenger or on both
        // fails a row.
        QTest::addRow("%s, main", channel) << Engine::main << channel << true;
        QTest::addRow("%s, drawer", channel) << Engine::drawer << channel << false;
    }
}

void TestHostChannels::eventChannelsAcceptListenersOnTheMainEngineOnly()
{
    QFETCH(Engine, engine);
    QFETCH(QString, channel);
    QFETCH(bool, accepted);

    // A refused listen reports an error; an accepted one is confirmed by the
    // reply to a call sent after it on the same messenger.
    bool refused = false;
    // Declared after the flag its error callback writes to, so the subscription is destroyed while
    // the flag still exists.
    runtime::EventChannel events(_appEnd(engine), channel);
    runtime::EventSubscription subscription = events.listen(
        {}, [](const QVariant&) {}, [&](const runtime::ChannelError&) { refused = true; });
    // On the drawer engine nobody handles this channel, but that does not matter: call() turns the
    // missing handler into an ordinary outcome, and any reply completes the round trip that gives
    // a refusal time to arrive.
    call(_appEnd(engine), QStringLiteral("kt.quickdrawer"), QStringLiteral("hide"), {});
    call(_appEnd(engine), QStringLiteral("kt.quickdrawer"), QStringLiteral("hide"), {});
    QCOMPARE(refused, !accepted);
}

// The host opens real windows, so this needs the full application object and a display.
QTEST_MAIN(TestHostChannels)
#include "test_host_channels.moc"
