// ApiClient against a real dev server over loopback: the bearer token, the
// refresh on 401 and its single retry, failures of every kind reaching the
// caller as ApiException through the guard, the three time-outs,
// cancellation, streaming, large bodies, statuses a request accepts as answers,
// redirects it leaves unfollowed, and the size cap and deadline of answers read
// whole.

#include "api/api_client.h"
#include "api/api_envelope.h"
#include "api/api_error.h"
#include "api/guarded_api.h"
#include "api/http_stream.h"
#include "await_task.h"
#include "dev_server_process.h"
#include "log_capture.h"
#include "memory_token_store.h"
#include "stalled_listener.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <optional>

using namespace ketravo;
using namespace std::chrono_literals;
using ketravo::test::awaitTask;
using ketravo::test::DevServerProcess;
using ketravo::test::MemoryTokenStore;

// Lets the data tables carry this type as a column; QFETCH reads it back by the same type.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(ketravo::TransportFailure::Kind)

namespace {

// The dev server's seeded account.
constexpr const char* demoEmail = "demo@ketravo.test";
constexpr const char* demoPassword = "ketravo-demo";

// Runs requests the way the HTTP API objects do: through the guard.
class GuardedCaller : public GuardedApi
{
public:
    // Static and public so that failureOf can reach the inherited _guard without an API object.
    static QCoro::Task<HttpResponse> call(Request request) { return _guard(std::move(request)); }
};

QString emailIn(const HttpResponse& response)
{
    return QString::fromStdString(ApiEnvelope::dataMap(response)["email"].get<std::string>());
}

} // namespace

class ApiClientTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before all tests, and init() and cleanup() around each test and each
    // data row.
    void initTestCase();
    void init();
    void cleanup();

    void authenticatedRequestsCarryTheBearerToken();
    void ownAuthorizationHeaderIsKept();
    void unauthorizedAnswerIsRefreshedAndRetriedOnce();
    // Qt Test pairs a slot ending in _data with the test of the same name and runs that test once
    // per row.
    void unrepeatableRefreshPassesTheFailureOn_data();
    void unrepeatableRefreshPassesTheFailureOn();
    void secondUnauthorizedAnswerReachesTheCaller();
    void plainClientNeverRefreshes();
    void refreshTokenIsUsedUpByRotation();
    void concurrentUnauthorizedRequestsRefreshOneAfterAnother();
    void failuresReachTheCallerAsApiException_data();
    void failuresReachTheCallerAsApiException();
    void timeOutsAreToldApart_data();
    void timeOutsAreToldApart();
    void cancellationEndsTheRequest_data();
    void cancellationEndsTheRequest();
    void largeJsonBodyIsDecoded();
    void bodyOverTheCapIsANetworkFailure();
    void drippingAnswerEndsAtTheDeadline();
    void streamDeliversTheBodyInPieces();
    void requestChoosesWhichStatusesAreAnswers_data();
    void requestChoosesWhichStatusesAreAnswers();
    void redirectsCanBeLeftUnfollowed_data();
    void redirectsCanBeLeftUnfollowed();

private:
    void addFault(const Json& rule);
    void signIn();
    QString redirectingPath();
    ApiException failureOf(std::function<QCoro::Task<HttpResponse>()> request);
    QCoro::Task<bool> refreshThroughServer();

    // Optional so that the server object is created in initTestCase rather than with the test
    // object.
    std::optional<DevServerProcess> _server;
    std::unique_ptr<MemoryTokenStore> _tokens;
    std::unique_ptr<ApiClient> _client;
    int _refreshCalls = 0;
    // Refreshes started and not yet finished; its highest value goes to _mostRefreshesAtOnce,
    // which shows whether any overlapped.
    int _refreshesRunning = 0;
    int _mostRefreshesAtOnce = 0;
};

void ApiClientTest::initTestCase()
{
    _server.emplace();
}

void ApiClientTest::init()
{
    _tokens = std::make_unique<MemoryTokenStore>();
    // The client works on this test's token store, so what signIn() saves there is what
    // authenticated requests send.
    _client = std::make_unique<ApiClient>(
        AppConfig(AppEnvironment::localDev, _server->baseUrl().toString()), *_tokens);
    // Sent through the plain client because the fresh store holds no token yet.
    awaitTask(_client->plain().post("/__test/reset", Json::object()));
    _refreshCalls = 0;
    _refreshesRunning = 0;
    _mostRefreshesAtOnce = 0;
}

void ApiClientTest::cleanup()
{
    // The client was built on *_tokens, so it goes before the store does.
    _client.reset();
    _tokens.reset();
}

// The rule has to be installed before the request it is meant for; path_prefix selects the
// requests and count, where given, how often it applies.
void ApiClientTest::addFault(const Json& rule)
{
    awaitTask(_client->plain().post("/__test/faults", rule));
}

// Fetches tokens with the demo account and puts them in the store without touching the client,
// whose authenticated side picks them up from there. Tests that expire or rotate tokens call this
// first.
void ApiClientTest::signIn()
{
    const HttpResponse response = awaitTask(_client->plain().post(
        "/api/v1/auth/token", Json{{"email", demoEmail}, {"password", demoPassword}}));
    const Json data = ApiEnvelope::dataMap(response);
    awaitTask(_tokens->save({QString::fromStdString(data["access_token"]),
                             QString::fromStdString(data["refresh_token"]), std::nullopt}));
}

// A voice note's audio path, which the server answers with a redirect to a
// signed storage link. Needs a signed-in account.
QString ApiClientTest::redirectingPath()
{
    // The note has to exist first, because its uid is part of the upload path.
    const HttpResponse created = awaitTask(
        _client->authenticated().post("/api/v1/user-notes", Json{{"note_type", "voice"}}));
    const QString uid =
        QString::fromStdString(ApiEnvelope::dataMap(created)["uid"].get<std::string>());
    const QString path = QStringLiteral("/api/v1/user-notes/%1/audio").arg(uid);

    // The form is a local, so the upload must finish before this function returns; the nested
    // event loop below sees to that.
    QHttpMultiPart form(QHttpMultiPart::FormDataType);
    QHttpPart audio;
    audio.setHeader(QNetworkRequest::ContentDispositionHeader,
                    R"(form-data; name="audio"; filename="voice.m4a")");
    audio.setBody("recorded audio");
    form.append(audio);
    QNetworkAccessManager network;
    QNetworkRequest upload(QUrl(_server->baseUrl().toString() + path));
    // This is a raw Qt request, so the bearer header that the authenticated client would add is
    // set by hand.
    upload.setRawHeader("Authorization", "Bearer " + _tokens->accessToken()->toUtf8());
    QNetworkReply* reply = network.post(upload, &form);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Deletion waits for control to return to an event loop, so the error can still be read on the
    // next line.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        throw std::runtime_error("the audio upload failed");
    }
    return path;
}

// Runs the request through the guard and hands back the ApiException it ends in. A request that
// succeeds becomes a runtime_error, so a test cannot pass by missing the expected failure; other
// exception types pass through.
ApiException ApiClientTest::failureOf(std::function<QCoro::Task<HttpResponse>()> request)
{
    try {
        awaitTask(GuardedCaller::call(std::move(request)));
    } catch (const ApiException& error) {
        return error;
    }
    throw std::runtime_error("the request did not fail");
}

// What the auth repository will do: rotate the tokens through the plain client.
QCoro::Task<bool> ApiClientTest::refreshThroughServer()
{
    ++_refreshCalls;
    // Counted before the first co_await, so a second refresh that starts while this one is
    // suspended raises the maximum to 2.
    _mostRefreshesAtOnce = std::max(_mostRefreshesAtOnce, ++_refreshesRunning);
    const std::optional<QString> refreshToken = co_await _tokens->readRefreshToken();
    Json body = Json::object();
    // Needs signIn() first: the refresh token is dereferenced here.
    body["refresh_token"] = refreshToken->toStdString();
    const HttpResponse response =
        co_await _client->plain().post(QStringLiteral("/api/v1/auth/refresh"), std::move(body));
    const Json data = ApiEnvelope::dataMap(response);
    AuthTokens tokens{QString::fromStdString(data["access_token"].get<std::string>()),
                      QString::fromStdString(data["refresh_token"].get<std::string>()),
                      std::nullopt};
    // The rotated pair must be in the store before this returns true, since the request is then
    // retried with the token the store holds.
    co_await _tokens->save(std::move(tokens));
    --_refreshesRunning;
    co_return true;
}

void ApiClientTest::authenticatedRequestsCarryTheBearerToken()
{
    signIn();
    const HttpResponse response = awaitTask(_client->authenticated().get("/api/v1/auth/me"));
    QCOMPARE(response.status, 200);
    QCOMPARE(emailIn(response), QString::fromLatin1(demoEmail));

    // The same path without a token is refused, which shows that the 200 above came from the
    // bearer header.
    const ApiException error =
        failureOf([this] { return _client->plain().get("/api/v1/auth/me"); });
    QCOMPARE(error.code(), QStringLiteral("invalid_token"));
    QCOMPARE(error.status(), std::optional<int>(401));
}

void ApiClientTest::ownAuthorizationHeaderIsKept()
{
    signIn();
    HttpRequest request{"GET", "/api/v1/auth/me"};
    // The store holds a valid token, so a refusal proves that the request's own header went out.
    // The lower-case name checks that the lookup ignores case.
    request.setHeader("authorization", "Bearer not-a-token");
    const ApiException error = failureOf([&] { return _client->authenticated().send(request); });
    QCOMPARE(error.code(), QStringLiteral("invalid_token"));
}

void ApiClientTest::unauthorizedAnswerIsRefreshedAndRetriedOnce()
{
    signIn();
    // Copied before the refresh, to compare with the rotated token at the end.
    const QString expiredToken = *_tokens->accessToken();
    _client->setRefreshSession([this] { return refreshThroughServer(); });
    awaitTask(_client->plain().post("/__test/expire-tokens", Json::object()));

    const HttpResponse response = awaitTask(_client->authenticated().get("/api/v1/auth/me"));
    QCOMPARE(emailIn(response), QString::fromLatin1(demoEmail));
    QCOMPARE(_refreshCalls, 1);
    QVERIFY(*_tokens->accessToken() != expiredToken);
}

void ApiClientTest::unrepeatableRefreshPassesTheFailureOn_data()
{
    QTest::addColumn<bool>("throws");
    QTest::newRow("refresh refused") << false;
    QTest::newRow("refresh throws") << true;
}

void ApiClientTest::unrepeatableRefreshPassesTheFailureOn()
{
    QFETCH(bool, throws);
    signIn();
    awaitTask(_client->plain().post("/__test/expire-tokens", Json::object()));
    _client->setRefreshSession([this, throws]() -> QCoro::Task<bool> {
        ++_refreshCalls;
        if (throws) {
            // Must not reach the caller: the test expects the server's token_expired with status
            // 401, not this network error.
            throw ApiException(QStringLiteral("network"), QStringLiteral("offline"));
        }
        co_return false;
    });

    const ApiException error =
        failureOf([this] { return _client->authenticated().get("/api/v1/auth/me"); });
    QCOMPARE(error.code(), QStringLiteral("token_expired"));
    QCOMPARE(error.status(), std::optional<int>(401));
    QCOMPARE(_refreshCalls, 1);
}

void ApiClientTest::secondUnauthorizedAnswerReachesTheCaller()
{
    signIn();
    awaitTask(_client->plain().post("/__test/expire-tokens", Json::object()));
    // Claims success but leaves the expired token in place: the retry is refused again.
    _client->setRefreshSession([this]() -> QCoro::Task<bool> {
        ++_refreshCalls;
        co_return true;
    });

    const ApiException error =
        failureOf([this] { return _client->authenticated().get("/api/v1/auth/me"); });
    QCOMPARE(error.code(), QStringLiteral("token_expired"));
    QCOMPARE(error.status(), std::optional<int>(401));
    // One call shows that the refused retry did not start a second refresh.
    QCOMPARE(_refreshCalls, 1);
}

void ApiClientTest::plainClientNeverRefreshes()
{
    // Installed so that the zero count below means the plain client ignored it.
    _client->setRefreshSession([this] { return refreshThroughServer(); });
    const ApiException error = failureOf([this] {
        return _client->plain().post("/api/v1/auth/token",
                                     Json{{"email", demoEmail}, {"password", "wrong"}});
    });
    QCOMPARE(error.code(), QStringLiteral("invalid_credentials"));
    QVERIFY(error.isAuthFailure());
    QCOMPARE(_refreshCalls, 0);
}

void ApiClientTest::refreshTokenIsUsedUpByRotation()
{
    signIn();
    const QString firstRefreshToken = *awaitTask(_tokens->readRefreshToken());
    // Called directly rather than through a 401, so the store now holds the second token pair and
    // the first refresh token is spent.
    QVERIFY(awaitTask(refreshThroughServer()));

    const ApiException error = failureOf([&] {
        return _client->plain().post(QStringLiteral("/api/v1/auth/refresh"),
                                     Json{{"refresh_token", firstRefreshToken.toStdString()}});
    });
    QCOMPARE(error.code(), QStringLiteral("invalid_token"));
    QCOMPARE(error.status(), std::optional<int>(401));
}

void ApiClientTest::concurrentUnauthorizedRequestsRefreshOneAfterAnother()
{
    signIn();
    _client->setRefreshSession([this] { return refreshThroughServer(); });
    awaitTask(_client->plain().post("/__test/expire-tokens", Json::object()));

    constexpr int requests = 5;
    auto all = [this]() -> QCoro::Task<int> {
        std::vector<QCoro::Task<HttpResponse>> pending;
        for (int i = 0; i < requests; ++i) {
            // QCoro tasks start when created, so all five requests are under way before the first
            // is awaited.
            pending.push_back(_client->authenticated().get(QStringLiteral("/api/v1/auth/me")));
        }
        int succeeded = 0;
        for (auto& task : pending) {
            // co_await rethrows a task's failure, so one failed request ends the whole test rather
            // than lowering the count.
            succeeded += (co_await std::move(task)).status == 200 ? 1 : 0;
        }
        co_return succeeded;
    };
    QCOMPARE(awaitTask(all()), requests);
    // Each 401 is handled in turn; the rotated refresh token of one is what the next one uses.
    QCOMPARE(_refreshCalls, requests);
    // Overlapping refreshes would present the same refresh token, which the server accepts once,
    // so the maximum has to stay at one.
    QCOMPARE(_mostRefreshesAtOnce, 1);
}

void ApiClientTest::failuresReachTheCallerAsApiException_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<std::optional<int>>("status");
    // Says whether the log is expected to mention a response that is not an error envelope; only
    // the HTML page row sets it.
    QTest::addColumn<bool>("logged");

    QTest::newRow("error envelope")
        << R"({"path_prefix":"/health","status":409,"code":"conflict","message":"Busy."})"
        << "conflict"
        << "Busy." << std::optional<int>(409) << false;
    // The expected message carries the text of the page with no markup left in it.
    QTest::newRow("html 502")
        << R"({"path_prefix":"/health","status":502,"body":"html"})"
        << "unknown"
        << "Request failed (502). Body: Error 502 Error 502 The server could not complete the "
           "request."
        << std::optional<int>(502) << true;
    // With no body, the message has no "Body:" part and nothing is logged.
    QTest::newRow("empty 500") << R"({"path_prefix":"/health","status":500,"body":"empty"})"
                               << "unknown"
                               << "Request failed (500)." << std::optional<int>(500) << false;
    // Qt resends once when a connection closes unanswered, so the fault must hold twice.
    QTest::newRow("connection closed")
        << R"({"path_prefix":"/health","close":true,"count":2})"
        << "network"
        << "No connection available." << std::optional<int>() << false;
}

void ApiClientTest::failuresReachTheCallerAsApiException()
{
    QFETCH(QString, fault);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(std::optional<int>, status);
    QFETCH(bool, logged);

    addFault(Json::parse(fault.toStdString()));
    // Created after the fault is installed, so it captures the request under test alone.
    const test::LogCapture log;
    const ApiException error =
        failureOf([this] { return _client->authenticated().get("/health"); });
    QCOMPARE(error.code(), code);
    QCOMPARE(error.message(), message);
    QCOMPARE(error.status(), status);
    QVERIFY(error.cause());
    QCOMPARE(log.contains(QStringLiteral("[ApiException] non-envelope response")), logged);
}

void ApiClientTest::timeOutsAreToldApart_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<TransportFailure::Kind>("kind");

    // All three kinds surface with the code "network"; only the cause tells them apart.
    QTest::newRow("connect time-out") << "stalled" << TransportFailure::Kind::connectionTimeout;
    QTest::newRow("closed port") << "closed" << TransportFailure::Kind::connectionError;
    QTest::newRow("receive time-out") << "slow" << TransportFailure::Kind::receiveTimeout;
}

void ApiClientTest::timeOutsAreToldApart()
{
    QFETCH(QString, target);
    QFETCH(TransportFailure::Kind, kind);

    // Declared out here so that the full queue lasts until the request has timed out.
    std::optional<test::StalledListener> stalled;
    QString url = _server->baseUrl().toString() + "/health";
    if (target == QLatin1String("stalled")) {
        stalled.emplace();
        url = QStringLiteral("http://127.0.0.1:%1/health").arg(stalled->port());
    } else if (target == QLatin1String("closed")) {
        // Destroyed at the closing brace, which frees its port, so the later connection is refused
        // rather than left unanswered.
        const test::StalledListener closing;
        url = QStringLiteral("http://127.0.0.1:%1/health").arg(closing.port());
    } else {
        // The server holds its answer for 3000 ms, ten times the 300 ms receive time-out.
        addFault(Json{{"path_prefix", "/health"}, {"delay_ms", 3000}});
    }
    RequestOptions options;
    options.connectTimeout = 300ms;
    options.receiveTimeout = 300ms;

    const ApiException error = failureOf([&] { return _client->plain().get(url, options); });
    QCOMPARE(error.cause()->kind(), kind);
    QCOMPARE(error.code(), QStringLiteral("network"));
    QVERIFY(error.isNetwork());
    QVERIFY(error.isTransient());
    QCOMPARE(error.status(), std::optional<int>());
}

void ApiClientTest::cancellationEndsTheRequest_data()
{
    QTest::addColumn<bool>("inFlight");
    QTest::newRow("before sending") << false;
    QTest::newRow("in flight") << true;
}

void ApiClientTest::cancellationEndsTheRequest()
{
    QFETCH(bool, inFlight);
    addFault(Json{{"path_prefix", "/health"}, {"delay_ms", 3000}});
    RequestOptions options;
    options.cancelToken = std::make_shared<CancelToken>();
    if (inFlight) {
        // Fires 100 ms into the 3000 ms delay, while the answer is still being held back. The
        // token is the timer's context object, so the call is dropped if the token is gone.
        QTimer::singleShot(100ms, options.cancelToken.get(), &CancelToken::cancel);
    } else {
        options.cancelToken->cancel();
    }

    const ApiException error =
        failureOf([&] { return _client->authenticated().get("/health", options); });
    QCOMPARE(error.cause()->kind(), TransportFailure::Kind::cancelled);
    QCOMPARE(error.code(), QStringLiteral("unknown"));
    // Unlike the time-outs, a cancelled request is neither reported as a network failure nor
    // marked transient.
    QVERIFY(!error.isTransient());
}

void ApiClientTest::largeJsonBodyIsDecoded()
{
    // Two megabytes of text with escapes and non-ASCII, carried in an error envelope.
    QString big;
    // Each piece contains the length reached so far, so a lost, repeated or reordered piece would
    // show up in the comparison. size() counts UTF-16 units, and the UTF-8 body is longer.
    while (big.size() < 2 * 1024 * 1024) {
        big += QStringLiteral("line \"%1\" — ünïcode\n").arg(big.size());
    }
    addFault(Json{{"path_prefix", "/health"}, {"status", 500}, {"message", big.toStdString()}});
    const ApiException error =
        failureOf([this] { return _client->authenticated().get("/health"); });
    QCOMPARE(error.status(), std::optional<int>(500));
    // Compared first so that a truncated message is reported by its length, before the texts are
    // compared.
    QCOMPARE(error.message().size(), big.size());
    QCOMPARE(error.message(), big);
}

void ApiClientTest::bodyOverTheCapIsANetworkFailure()
{
    // Holds for two requests: the one stopped by the cap and the one that reads the answer whole.
    addFault(Json{{"path_prefix", "/health"},
                  {"status", 500},
                  {"count", 2},
                  {"message", std::string(200 * 1024, 'x')}});
    RequestOptions options;
    // This is 65,536 bytes against a message of 204,800; the later cap of 262,144 lets it through.
    options.maxBodyBytes = 64 * 1024;
    const test::LogCapture log;
    const ApiException error =
        failureOf([&] { return _client->authenticated().get("/health", options); });
    QCOMPARE(error.cause()->kind(), TransportFailure::Kind::bodyTooLarge);
    QCOMPARE(error.code(), QStringLiteral("network"));
    QVERIFY(error.isTransient());
    // The server sent 500, yet a body cut off by the cap counts as a transport failure without a
    // status.
    QCOMPARE(error.status(), std::optional<int>());
    // The message is nothing but x, so this shows that no part of the oversized body was logged.
    QVERIFY(!log.contains(QStringLiteral("xxxx")));

    // Under the cap the same answer is read whole.
    options.maxBodyBytes = 256 * 1024;
    const ApiException read =
        failureOf([&] { return _client->authenticated().get("/health", options); });
    QCOMPARE(read.status(), std::optional<int>(500));
    QCOMPARE(read.message().size(), 200 * 1024);
}

void ApiClientTest::drippingAnswerEndsAtTheDeadline()
{
    // An event stream read as an ordinary answer: a keep-alive comment every
    // second, so the receive time-out never fires, and no end.
    const DevServerProcess dripping(
        {QStringLiteral("--events-keepalive-seconds"), QStringLiteral("1")});
    RequestOptions options;
    // Three seconds leave room for the comments sent every second, and the 2.5 s deadline passes
    // first, so the failure must be deadlineExceeded.
    options.receiveTimeout = 3s;
    options.deadline = 2500ms;
    // An absolute URL sends the request to this second server instead of the client's base URL,
    // and that server's own demo token goes with it in the header.
    HttpRequest request{
        "GET", dripping.baseUrl().toString() + "/api/v1/events", {}, std::nullopt, options};
    request.setHeader("Authorization", "Bearer " + dripping.demoAccessToken().toUtf8());

    const ApiException error = failureOf([&] { return _client->plain().send(request); });
    QCOMPARE(error.cause()->kind(), TransportFailure::Kind::deadlineExceeded);
    QCOMPARE(error.code(), QStringLiteral("network"));
    QCOMPARE(error.status(), std::optional<int>());
}

void ApiClientTest::streamDeliversTheBodyInPieces()
{
    RequestOptions options;
    options.responseType = ResponseType::stream;
    const HttpResponse response = awaitTask(_client->authenticated().get("/health", options));
    QVERIFY(response.stream);
    QVERIFY(response.body.isAbsent());

    auto readAll = [](std::shared_ptr<HttpStream> stream) -> QCoro::Task<QByteArray> {
        QByteArray body;
        // The loop ends on nullopt, not on an empty piece, because the condition tests the
        // optional itself.
        while (const std::optional<QByteArray> piece = co_await stream->next()) {
            body += *piece;
        }
        co_return body;
    };
    QCOMPARE(awaitTask(readAll(response.stream)), QByteArray(R"({"data":{"status":"ok"}})"));

    addFault(Json{{"path_prefix", "/health"}, {"status", 503}, {"code", "maintenance"}});
    // An error status still arrives as an exception with its envelope decoded, though the request
    // asked for a stream.
    const ApiException error =
        failureOf([&] { return _client->authenticated().get("/health", options); });
    QCOMPARE(error.code(), QStringLiteral("maintenance"));
    QCOMPARE(error.status(), std::optional<int>(503));
}

void ApiClientTest::requestChoosesWhichStatusesAreAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("answered");
    QTest::newRow("an accepted error status") << 404 << true;
    QTest::newRow("a status not accepted") << 500 << false;
    // acceptsStatus replaces the usual rule rather than adding to it, so even a 200 is refused
    // when the function leaves it out.
    QTest::newRow("a success not accepted") << 200 << false;
}

void ApiClientTest::requestChoosesWhichStatusesAreAnswers()
{
    QFETCH(int, status);
    QFETCH(bool, answered);
    addFault(Json{{"path_prefix", "/health"}, {"status", status}, {"code", "faulted"}});
    RequestOptions options;
    options.acceptsStatus = [](int answer) { return answer == 404; };

    if (answered) {
        const HttpResponse response = awaitTask(_client->authenticated().get("/health", options));
        QCOMPARE(response.status, status);
        // The caller gets the error envelope itself; at() throws if either key is absent, which
        // fails the test.
        const Json& code = response.body.json().at("error").at("code");
        QCOMPARE(QString::fromStdString(code.get<std::string>()), QStringLiteral("faulted"));
    } else {
        const ApiException error =
            failureOf([&] { return _client->authenticated().get("/health", options); });
        QCOMPARE(error.cause()->kind(), TransportFailure::Kind::badResponse);
        QCOMPARE(error.status(), std::optional<int>(status));
    }
}

void ApiClientTest::redirectsCanBeLeftUnfollowed_data()
{
    QTest::addColumn<bool>("followRedirects");
    QTest::addColumn<int>("status");
    // Followed, the redirect carries the bearer token to storage, which refuses
    // any request with an Authorization header.
    QTest::newRow("followed") << true << 400;
    QTest::newRow("left unfollowed") << false << 302;
}

void ApiClientTest::redirectsCanBeLeftUnfollowed()
{
    QFETCH(bool, followRedirects);
    QFETCH(int, status);
    signIn();
    const QString path = redirectingPath();
    RequestOptions options;
    options.followRedirects = followRedirects;
    // Accepts both 302 and 400, so each row gets a response to inspect instead of an exception.
    options.acceptsStatus = [](int answer) { return answer >= 200 && answer <= 499; };

    const HttpResponse response = awaitTask(_client->authenticated().get(path, options));
    QCOMPARE(response.status, status);
    // The redirect's location points into the same server. Left unfollowed, that header is
    // visible; once followed, the final 400 answer is expected not to carry it.
    const bool toStorage =
        std::any_of(response.headers.cbegin(), response.headers.cend(), [this](const auto& header) {
            return header.first.toLower() == "location" &&
                   header.second.startsWith(_server->baseUrl().toString().toUtf8() + "/");
        });
    QCOMPARE(toStorage, !followRedirects);
}

// Runs with a QCoreApplication and no GUI, which is enough for network access and timers.
QTEST_GUILESS_MAIN(ApiClientTest)
#include "test_api_client.moc"
