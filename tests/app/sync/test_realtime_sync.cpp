// RealtimeSync's run loop without a network: the request it sends, the
// back-off over consecutive failures and after a clean close, start() while
// running, stop() in each state, and stop() + start() while the old loop is
// still winding down (never two loops).
//
// ScriptedServer stands in for the wire: every request fails at once inside
// the client (its cancel token is swapped for a cancelled one) and the
// interceptor's error hook answers in its place, either from the script or,
// once the script is used up, when the test says so or the loop's own token
// is cancelled. ManualDelay records each back-off and can hold it.

#include "api/http_client.h"
#include "core/next_emission.h"
#include "log_capture.h"
#include "sync/realtime_sync.h"
#include "test_realtime_manual_delay.h"
#include "test_realtime_recording_target.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTest>
#include <memory>

using namespace ketravo;
using namespace std::chrono_literals;
using ketravo::test::LogCapture;
using ketravo::test::ManualDelay;
using ketravo::test::RecordingEventTarget;

namespace {

enum class Answer
{
    closeCleanly,
    fail,
};

class ScriptedServer : public QObject, public HttpInterceptor
{
    Q_OBJECT

public:
    // Answered in order at once; requests beyond it stay open.
    QList<Answer> script;
    // Every request as the loop sent it.
    QList<HttpRequest> requests;

    int openRequests() const
    {
        return int(std::count_if(_open.cbegin(), _open.cend(),
                                 [](const auto& open) { return open.waiting; }));
    }

    void answer(int request, Answer answer)
    {
        _open[request].answer = answer;
        emit changed();
    }

    void onRequest(HttpRequest& request) override
    {
        requests.append(request);
        const std::shared_ptr<CancelToken> own = request.options.cancelToken;
        connect(own.get(), &CancelToken::cancelled, this, &ScriptedServer::changed);
        _open.append({own, script.isEmpty() ? std::nullopt : std::optional(script.takeFirst())});
        auto shortCircuit = std::make_shared<CancelToken>();
        shortCircuit->cancel();
        request.options.cancelToken = shortCircuit;
    }

    QCoro::Task<HttpResponse> onError(TransportFailure failure) override
    {
        const QPointer<ScriptedServer> self(this);
        const int index = int(_open.size()) - 1;
        _open[index].waiting = true;
        while (!_open[index].answer && !_open[index].token->isCancelled()) {
            co_await nextEmission(this, &ScriptedServer::changed);
            if (!self) {
                throw failure;
            }
        }
        _open[index].waiting = false;
        if (_open[index].answer == Answer::closeCleanly) {
            co_return HttpResponse{200, {}, {}, nullptr};
        }
        if (_open[index].answer == Answer::fail) {
            throw TransportFailure(TransportFailure::Kind::connectionError, failure.request());
        }
        throw failure;
    }

signals:
    void changed();

private:
    struct Open
    {
        std::shared_ptr<CancelToken> token;
        std::optional<Answer> answer;
        bool waiting = false;
    };
    QList<Open> _open;
};

// Lets every queued resumption run.
void settle()
{
    for (int turn = 0; turn < 10; ++turn) {
        QCoreApplication::sendPostedEvents();
    }
}

QList<std::chrono::milliseconds> seconds(std::initializer_list<int> values)
{
    QList<std::chrono::milliseconds> pauses;
    for (const int value : values) {
        pauses.append(std::chrono::seconds(value));
    }
    return pauses;
}

} // namespace

class RealtimeSyncTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void requestAsksForTheEventStream();
    void backOffGrowsOverFailuresAndResetsAfterCleanClose();
    void startWhileRunningChangesNothing();
    void stopEndsTheLoop_data();
    void stopEndsTheLoop();
    void stopThenStartLeavesOneLoop_data();
    void stopThenStartLeavesOneLoop();

private:
    std::unique_ptr<ScriptedServer> _server;
    std::unique_ptr<QNetworkAccessManager> _network;
    std::unique_ptr<HttpClient> _client;
    std::unique_ptr<ManualDelay> _delay;
    RecordingEventTarget _notes;
    RecordingEventTarget _tasks;
    std::unique_ptr<RealtimeSync> _sync;
    std::unique_ptr<LogCapture> _log;
};

void RealtimeSyncTest::init()
{
    _server = std::make_unique<ScriptedServer>();
    _network = std::make_unique<QNetworkAccessManager>();
    _client = std::make_unique<HttpClient>(*_network, QStringLiteral("http://127.0.0.1:9"),
                                           Timeouts{1s, 1s, 1s}, _server.get());
    _delay = std::make_unique<ManualDelay>();
    _sync = std::make_unique<RealtimeSync>(*_client, _notes, _tasks, _delay->function());
    _log = std::make_unique<LogCapture>();
}

void RealtimeSyncTest::cleanup()
{
    _sync.reset();
    _delay->release();
    settle();
    _log.reset();
    _delay.reset();
    _client.reset();
    _network.reset();
    _server.reset();
}

void RealtimeSyncTest::requestAsksForTheEventStream()
{
    _server->script = {Answer::closeCleanly};
    _sync->start();
    settle();

    QCOMPARE(_server->requests.size(), 2);
    const HttpRequest& request = _server->requests[0];
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QStringLiteral("/api/v1/events"));
    QCOMPARE(request.header("Accept"), QByteArray("text/event-stream"));
    QCOMPARE(request.header("Cache-Control"), QByteArray("no-cache"));
    QCOMPARE(request.options.responseType, ResponseType::stream);
    // Keep-alives come every 15 s: silence past the limit is a dropped connection.
    QCOMPARE(request.options.receiveTimeout,
             std::optional<std::chrono::milliseconds>(RealtimeSync::silenceLimit));
    QVERIFY(request.options.cancelToken);
    QVERIFY(_server->requests[1].options.cancelToken != request.options.cancelToken);
}

void RealtimeSyncTest::backOffGrowsOverFailuresAndResetsAfterCleanClose()
{
    _server->script = {Answer::fail, Answer::fail, Answer::fail,         Answer::fail,
                       Answer::fail, Answer::fail, Answer::fail,         Answer::closeCleanly,
                       Answer::fail, Answer::fail, Answer::closeCleanly, Answer::fail};
    _sync->start();
    settle();

    QCOMPARE(_delay->pauses, seconds({1, 2, 4, 8, 16, 30, 30, 1, 2, 4, 1, 2}));
    QCOMPARE(_server->openRequests(), 1);
    const auto errors = _log->lines().filter(
        QStringLiteral("[RealtimeSync] stream error: connection error on GET /api/v1/events"));
    QCOMPARE(errors.size(), 10);
}

void RealtimeSyncTest::startWhileRunningChangesNothing()
{
    _sync->start();
    _sync->start();
    settle();

    QVERIFY(_sync->isRunning());
    QCOMPARE(_server->requests.size(), 1);
}

void RealtimeSyncTest::stopEndsTheLoop_data()
{
    QTest::addColumn<bool>("inBackOff");
    QTest::newRow("request open") << false;
    QTest::newRow("waiting out the back-off") << true;
}

void RealtimeSyncTest::stopEndsTheLoop()
{
    QFETCH(bool, inBackOff);
    _delay->holds = true;
    if (inBackOff) {
        _server->script = {Answer::fail};
    }
    _sync->start();
    settle();
    _sync->stop();
    _delay->release();
    settle();

    QVERIFY(!_sync->isRunning());
    if (!inBackOff) {
        QVERIFY(_server->requests[0].options.cancelToken->isCancelled());
    }
    QCOMPARE(_server->requests.size(), 1);
    QCOMPARE(_server->openRequests(), 0);
    QCOMPARE(_delay->pauses.size(), inBackOff ? 1 : 0);
    QCOMPARE(_log->lines().filter(QStringLiteral("stream error")).size(), inBackOff ? 1 : 0);
}

void RealtimeSyncTest::stopThenStartLeavesOneLoop_data()
{
    QTest::addColumn<bool>("inBackOff");
    QTest::newRow("old request not yet failed") << false;
    QTest::newRow("old loop waiting out its back-off") << true;
}

void RealtimeSyncTest::stopThenStartLeavesOneLoop()
{
    QFETCH(bool, inBackOff);
    _delay->holds = true;
    if (inBackOff) {
        _server->script = {Answer::fail};
    }
    _sync->start();
    _sync->stop();
    _sync->start();
    QCOMPARE(_server->requests.size(), 2);

    // The old loop winds down without touching the new one.
    _delay->release();
    settle();
    QCOMPARE(_server->requests.size(), 2);
    QCOMPARE(_server->openRequests(), 1);
    QVERIFY(!_server->requests[1].options.cancelToken->isCancelled());

    // The new loop goes on alone, its back-off untouched by the old one.
    _server->answer(1, Answer::fail);
    settle();
    QCOMPARE(_delay->pauses.mid(inBackOff ? 1 : 0), seconds({1}));
    _delay->release();
    settle();
    QCOMPARE(_server->requests.size(), 3);
    QCOMPARE(_server->openRequests(), 1);
}

QTEST_GUILESS_MAIN(RealtimeSyncTest)
#include "test_realtime_sync.moc"
