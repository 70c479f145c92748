// RealtimeSync against a real dev server over loopback: published note and
// task events reach their targets through the authenticated client, a broken
// event does not end the stream, a closed or failed stream is reopened after
// the 1 s back-off and events flow again, an event over the size cap is
// dropped while the stream goes on, a silent stream is taken for a dropped
// connection, stop() closes the open stream, and after stop() one can wait for
// the events still being applied.

#include "api/api_client.h"
#include "await_task.h"
#include "dev_server_process.h"
#include "log_capture.h"
#include "memory_token_store.h"
#include "spin_until.h"
#include "sync/realtime_sync.h"
#include "test_realtime_manual_delay.h"
#include "test_realtime_recording_target.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTest>
#include <memory>
#include <optional>

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::DevServerProcess;
using ketravo::test::LogCapture;
using ketravo::test::ManualDelay;
using ketravo::test::MemoryTokenStore;
using ketravo::test::RecordingEventTarget;
using ketravo::test::spinUntil;

namespace {

// A target that applies each event only once the test releases it.
class HeldEventTarget : public ServerEventTarget
{
public:
    explicit HeldEventTarget(ManualDelay& hold)
        : _hold(hold)
    {}

    // Uid and payload are ignored, since only the moment an event starts and finishes matters
    // here.
    QCoro::Task<void> adoptServerEvent(QString, std::optional<Json>) override { co_await _apply(); }

    QCoro::Task<void> removeServerDeleted(QString) override { co_await _apply(); }

    // started rises before the wait and applied after it, so their difference is the number of
    // events currently held.
    int started = 0;
    int applied = 0;

private:
    QCoro::Task<void> _apply()
    {
        ++started;
        // The zero length is merely recorded. Whether the call waits depends on the delay's holds
        // flag; with it unset the event is applied at once.
        co_await _hold.function()(std::chrono::milliseconds::zero());
        ++applied;
    }

    // Held by reference, so the delay has to outlive the target and every call still waiting in
    // it.
    ManualDelay& _hold;
};

// Takes the task by value so that the coroutine frame owns it. ended belongs to the caller and
// must stay alive until this coroutine finishes; if the task throws, it stays false.
QCoro::Task<void> noteEnd(QCoro::Task<void> task, bool& ended)
{
    co_await std::move(task);
    ended = true;
}

} // namespace

class RealtimeStreamTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void publishedEventsReachTheirTargets();
    void endedStreamIsReopenedAfterTheBackOff_data();
    void endedStreamIsReopenedAfterTheBackOff();
    void stopClosesTheOpenStream();
    void eventsBeingAppliedCanBeAwaitedAfterStop();
    void overLongEventIsDroppedAndTheStreamGoesOn();
    void silentStreamIsReopenedAfterTheBackOff();

private:
    void sendRaw(const QString& raw);
    void publish(const QString& type, const QString& uid,
                 std::optional<QJsonObject> payload = std::nullopt);

    // Created once for the whole class, while the pointers below are rebuilt for each test.
    // Members come after those they are built from, so destruction takes RealtimeSync before the
    // delay, the targets and the client.
    std::optional<DevServerProcess> _server;
    std::unique_ptr<MemoryTokenStore> _tokens;
    std::unique_ptr<ApiClient> _client;
    std::unique_ptr<ManualDelay> _delay;
    RecordingEventTarget _notes;
    RecordingEventTarget _tasks;
    std::unique_ptr<RealtimeSync> _sync;
    std::unique_ptr<LogCapture> _log;
};

void RealtimeStreamTest::initTestCase()
{
    _server.emplace();
}

void RealtimeStreamTest::init()
{
    // The server process outlives the single test, and init() runs before every data row too, so
    // each row starts from a reset server.
    _server->control(QStringLiteral("/__test/reset"));
    _tokens = std::make_unique<MemoryTokenStore>();
    // The token is stored before the client is built, so its first authenticated request already
    // finds one.
    _tokens->updateAccessToken(_server->demoAccessToken(), std::nullopt);
    _client = std::make_unique<ApiClient>(
        AppConfig(AppEnvironment::localDev, _server->baseUrl().toString()), *_tokens);
    _delay = std::make_unique<ManualDelay>();
    // Holding the back-off keeps the loop from reconnecting until a test calls release(), so a
    // count of zero open streams can be observed reliably.
    _delay->holds = true;
    // The targets are plain members that survive from test to test, so earlier calls have to be
    // removed.
    _notes.calls.clear();
    _tasks.calls.clear();
    _sync = std::make_unique<RealtimeSync>(_client->authenticated(), _notes, _tasks,
                                           _delay->function());
    _log = std::make_unique<LogCapture>();
}

void RealtimeStreamTest::cleanup()
{
    // RealtimeSync goes first, then the held waits are released so that a loop suspended in its
    // back-off can run out while the delay still exists.
    _sync.reset();
    _delay->release();
    // The server must have noticed the closed stream before the next test starts, or that test
    // could mistake the old stream for its own.
    QVERIFY(spinUntil([this] { return _server->openDemoEventStreams() == 0; }));
    _log.reset();
    _delay.reset();
    _client.reset();
    _tokens.reset();
}

void RealtimeStreamTest::sendRaw(const QString& raw)
{
    // The text has to bring its own line ends and closing empty line, which lets a test send
    // framing and data that publish() cannot express.
    _server->control(QStringLiteral("/__test/events"),
                     QJsonObject{{"email", DevServerProcess::demoEmail}, {"raw", raw}});
}

void RealtimeStreamTest::publish(const QString& type, const QString& uid,
                                 std::optional<QJsonObject> payload)
{
    QJsonObject body{{"email", DevServerProcess::demoEmail}, {"type", type}, {"uid", uid}};
    // Without a payload the key is left out altogether, which the target later records as "adopt
    // n2 -".
    if (payload) {
        body.insert(QStringLiteral("payload"), *payload);
    }
    _server->control(QStringLiteral("/__test/publish"), body);
}

void RealtimeStreamTest::publishedEventsReachTheirTargets()
{
    _sync->start();
    QVERIFY(spinUntil([this] { return _server->openDemoEventStreams() == 1; }));
    // An open stream on the server does not prove that the client has handled the response yet, so
    // the client's own log line is awaited as well.
    QVERIFY(spinUntil([this] {
        return _log->contains("[RealtimeSync] connected — listening for note/task events");
    }));

    publish(QStringLiteral("note.updated"), QStringLiteral("n1"), QJsonObject{{"title", "A"}});
    sendRaw(QStringLiteral("data: not json\n\n"));
    // Uses CR LF line ends and splits the JSON over two data lines, which are joined by a line
    // feed. The JSON has no type, so it comes from the event name.
    sendRaw(QStringLiteral("event: task.deleted\r\ndata: {\"uid\":\r\ndata: \"t2\"}\r\n\r\n"));
    publish(QStringLiteral("task.deleted"), QStringLiteral("t1"));

    // t1 is sent last, so once it has arrived the broken event and the others have been read as
    // well.
    QVERIFY(spinUntil([this] { return _tasks.calls.size() == 2; }));
    QCOMPARE(_notes.calls, QStringList{R"(adopt n1 {"title":"A"})"});
    QCOMPARE(_tasks.calls, (QStringList{"remove t2", "remove t1"}));
    QVERIFY(_log->contains("[RealtimeSync] bad event JSON: "));
    // An empty list of pauses shows that the bad JSON did not cost a reconnect.
    QVERIFY(_delay->pauses.isEmpty());
}

void RealtimeStreamTest::endedStreamIsReopenedAfterTheBackOff_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<bool>("isError");
    QTest::newRow("server closes the stream") << "/__test/drop-streams" << QString() << false;
    // The JSON is valid but its type is a number, which the decoder answers with an exception
    // instead of a dropped event, so the stream ends with an error.
    QTest::newRow("event type that is not a text")
        << "/__test/events" << QStringLiteral("data: {\"type\":5,\"uid\":\"n1\"}\n\n") << true;
}

void RealtimeStreamTest::endedStreamIsReopenedAfterTheBackOff()
{
    QFETCH(QString, control);
    QFETCH(QString, raw);
    QFETCH(bool, isError);
    _sync->start();
    QVERIFY(spinUntil([this] { return _server->openDemoEventStreams() == 1; }));

    _server->control(control, QJsonObject{{"email", DevServerProcess::demoEmail}, {"raw", raw}});
    QVERIFY(spinUntil([this] { return _delay->pauses.size() == 1; }));
    QCOMPARE(_delay->pauses.first(), std::chrono::milliseconds(1000));
    QCOMPARE(_log->contains("[RealtimeSync] stream error: "), isError);
    // The client must let go of the failed stream while it waits. It also makes sure that the next
    // count of 1 means a new stream.
    QVERIFY(spinUntil([this] { return _server->openDemoEventStreams() == 0; }));

    _delay->release();
    QVERIFY(spinUntil([this] { return _server->openDemoEventStreams() == 1; }));
    publish(QStringLiteral("note.created"), QStringLiteral("n2"));
    QVERIFY(spinUntil([this] { return _notes.calls.size() == 1; }));
    QCOMPARE(_notes.calls, QStringList{"adopt n2 -"});
}

void RealtimeStreamTest::stopClosesTheOpenStream()
{
    _sync->start();
    QVERIFY(spinUntil([this] { return _server->openDemoEventStreams() == 1; }));

    _sync->stop();
    QVERIFY(spinUntil([this] { return _server->openDemoEventStreams() == 0; }));
    // A stream ended by stop() is neither an error nor a reason to back off, so no pause and no
    // error line may appear.
    QVERIFY(_delay->pauses.isEmpty());
    QVERIFY(!_log->contains("[RealtimeSync] stream error: "));
    QVERIFY(!_sync->isRunning());
}

void RealtimeStreamTest::eventsBeingAppliedCanBeAwaitedAfterStop()
{
    // Separate from _delay, so releasing the event does not release a back-off. Declared before
    // the target and the loop, it is destroyed after both.
    ManualDelay hold;
    hold.holds = true;
    HeldEventTarget notes(hold);
    RealtimeSync sync(_client->authenticated(), notes, _tasks, _delay->function());
    sync.start();
    QVERIFY(spinUntil([this] {
        return _log->contains("[RealtimeSync] connected — listening for note/task events");
    }));
    publish(QStringLiteral("note.updated"), QStringLiteral("n1"));
    // stop() has to come while the target is in the middle of the event, otherwise there would be
    // nothing left to wait for.
    QVERIFY(spinUntil([&notes] { return notes.started == 1; }));

    sync.stop();
    bool ended = false;
    QCoro::Task<void> waiting = noteEnd(sync.eventsApplied(), ended);
    // Gives a wait that ended too early the chance to resume and set the flag before it is
    // checked.
    QCoreApplication::sendPostedEvents();
    QVERIFY(!ended);

    hold.release();
    awaitTask(std::move(waiting));
    QCOMPARE(notes.applied, 1);
}

void RealtimeStreamTest::overLongEventIsDroppedAndTheStreamGoesOn()
{
    _sync->start();
    QVERIFY(spinUntil([this] { return _server->openDemoEventStreams() == 1; }));

    // The text alone fills the cap, so the field name and the JSON around it push this single line
    // over.
    const QString big = QString(maxServerSentEventSize, u'x');
    sendRaw(QStringLiteral("data: {\"uid\":\"n1\",\"x\":\"") + big + QStringLiteral("\"}\n\n"));
    // Over the cap only in all its lines together.
    const QString line = QStringLiteral("data: ") + QString(100, u'y') + u'\n';
    // 11 000 lines of 100 characters make 1 100 000 characters of data, although each line is only
    // 107 characters long with its prefix and line feed.
    sendRaw(QStringLiteral("data: {\"uid\":\"n2\",\n") + line.repeated(11000) + u'\n');
    publish(QStringLiteral("note.updated"), QStringLiteral("n3"));

    QVERIFY(spinUntil([this] { return _notes.calls.size() == 1; }));
    QCOMPARE(_notes.calls, QStringList{"adopt n3 -"});
    const QString dropped = QStringLiteral("[RealtimeSync] event dropped: over the 1 MB limit");
    // count() matches whole lines, so this asks for exactly one report per oversized event, with
    // nothing appended to the message.
    QCOMPARE(_log->lines().count(dropped), 2);
    QVERIFY(_delay->pauses.isEmpty());
}

void RealtimeStreamTest::silentStreamIsReopenedAfterTheBackOff()
{
    // Replaces the instance from init() before it was started; only the silence limit of 300 ms
    // differs.
    _sync = std::make_unique<RealtimeSync>(_client->authenticated(), _notes, _tasks,
                                           _delay->function(), std::chrono::milliseconds(300));
    _sync->start();
    QVERIFY(spinUntil([this] { return _server->openDemoEventStreams() == 1; }));

    // The server's keep-alive interval is far longer than the silence limit.
    QVERIFY(spinUntil([this] { return _delay->pauses.size() == 1; }));
    QCOMPARE(_delay->pauses.first(), std::chrono::milliseconds(1000));
    // Unlike a close by the server, silence is logged as an error, yet the first back-off is the
    // same second.
    QVERIFY(_log->contains("[RealtimeSync] stream error: receive time-out on GET /api/v1/events"));

    _delay->release();
    QVERIFY(spinUntil([this] { return _server->openDemoEventStreams() == 1; }));
    publish(QStringLiteral("note.created"), QStringLiteral("n2"));
    QVERIFY(spinUntil([this] { return _notes.calls.size() == 1; }));
}

QTEST_GUILESS_MAIN(RealtimeStreamTest)
#include "test_realtime_stream.moc"
