// The dev server's HTTP surface, over real loopback HTTP: /health, the error
// envelope for unmatched requests, the fault-injecting test controls, and what
// it refuses before routing (foreign Host, bodies of unknown or excessive
// length, JSON not typed as such).

#include "dev_server_process.h"
#include "http_exchange.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <memory>
#include <optional>

using ketravo::test::DevServerProcess;
using ketravo::test::exchange;
using ketravo::test::HttpAnswer;
using ketravo::test::waitUntilFaultsAreTaken;

namespace {

// Compared byte for byte, so key order and the lack of spaces count. The fault rows that expect
// the route's own answer use it too.
const QByteArray healthBody = R"({"data":{"status":"ok"}})";

// What rawExchange hands back. A value left at its defaults, status 0 and an empty body, means
// that no connection was made.
struct RawAnswer
{
    // Stays 0 when there is no status line to read, so a silent server shows up as a plain
    // mismatch against an expected status such as 421.
    int status = 0;
    QByteArray body;

    // Empty when the body is not JSON or has no error object, because a missing key in
    // QJsonDocument yields an undefined value rather than a failure. That is why the rows
    // expecting success carry an empty code.
    QString errorCode() const { return QJsonDocument::fromJson(body)["error"]["code"].toString(); }
    // Yields an empty object for an error envelope, so the status has to be checked before a field
    // is used.
    QJsonObject data() const { return QJsonDocument::fromJson(body)["data"].toObject(); }
};

// Needs the blank line to be present in its input. The left operand of the || in rawExchange sees
// to that, and this is called again each time more bytes arrive.
qsizetype contentLengthOf(const QByteArray& head)
{
    for (const QByteArray& line : head.left(head.indexOf("\r\n\r\n")).split('\n')) {
        // Header names ignore case, so a lowered copy is tested while the value comes from the
        // original line. The name with its colon is 15 characters; for "Content-Length: 25\r" the
        // rest is " 25\r", and trimming removes both the space and the carriage return left by the
        // split.
        if (line.toLower().startsWith("content-length:")) {
            return line.mid(15).trimmed().toLongLong();
        }
    }
    // An answer without the header counts as having no body, so the read loop ends at the blank
    // line.
    return 0;
}

// Sends the request bytes as they are (Host and all, which an HTTP client would
// set itself) and reads the answer until the server closes the connection.
RawAnswer rawExchange(quint16 port, QByteArray request)
{
    // Lets the rows be written without knowing the port: with port 54321, "Host: localhost:{port}"
    // becomes "Host: localhost:54321". It replaces every occurrence, in the body too, so a body
    // must not contain the placeholder or the Content-Length counted beforehand would no longer
    // fit.
    request.replace("{port}", QByteArray::number(port));
    QTcpSocket socket;
    // The connection goes to loopback whatever the Host line says; that is how a foreign name can
    // reach the server at all.
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) {
        return {};
    }
    // This only queues the bytes. The blocking wait below sends them, so no event loop has to run.
    socket.write(request);
    QByteArray received;
    // Reads on until the head is complete and as many bytes follow it as Content-Length announces.
    // With 80 bytes before the blank line and a length of 25, that takes 80 + 4 + 25 = 109 bytes.
    // The order of the two tests matters, as the second one relies on the blank line having been
    // found.
    while (!received.contains("\r\n\r\n") ||
           received.size() - received.indexOf("\r\n\r\n") - 4 < contentLengthOf(received)) {
        // False on a time-out and also when the server has closed. Either way the loop ends with
        // what has arrived, and the caller's status check decides.
        if (!socket.waitForReadyRead(10000)) {
            break;
        }
        received += socket.readAll();
    }
    RawAnswer answer;
    // In "HTTP/1.1 421 ..." the version and its space take nine characters, so the three digits at
    // offset 9 give 421. With nothing received the conversion gives 0.
    answer.status = received.mid(9, 3).toInt();
    answer.body = received.mid(received.indexOf("\r\n\r\n") + 4);
    return answer;
}

} // namespace

// Qt Test runs initTestCase once, then init before each test function and each of its data rows; a
// slot ending in _data supplies the rows for its namesake. The cases share one server and one
// network manager, so fault rules outlive a case unless init removes them.
class DevServerHttpTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void healthAnswersOk_data();
    void healthAnswersOk();
    void unmatchedRequestsGetAnErrorEnvelope_data();
    void unmatchedRequestsGetAnErrorEnvelope();

    void faultReplacesTheNextAnswer_data();
    void faultReplacesTheNextAnswer();
    void faultAppliesCountTimes();
    void resetClearsFaultsAndControlsAreNeverFaulted();
    void delayedAnswerDoesNotHoldUpOthers();
    void closeFaultEndsTheConnectionWithoutAnswer_data();
    void closeFaultEndsTheConnectionWithoutAnswer();
    void closeFaultReachesTheHttpClientAsAnError();
    void badFaultRulesAreRejected_data();
    void badFaultRulesAreRejected();
    void unsafeRequestsAreRefusedBeforeRouting_data();
    void unsafeRequestsAreRefusedBeforeRouting();
    void uploadLinkNamesTheServerItself();

private:
    QUrl url(const QString& pathAndQuery) const;
    void addFault(const QByteArray& rule);
    HttpAnswer get(const QString& path) { return exchange(_network, "GET", url(path)); }

    // Empty until initTestCase fills it, and the other methods dereference it without a check. It
    // is declared before the network manager so that the manager, with its open connections, is
    // destroyed first.
    std::optional<DevServerProcess> _server;
    // Shared by the cases, so consecutive requests can travel over one kept-alive connection. The
    // large body row depends on that to show leftover bytes.
    QNetworkAccessManager _network;
};

// The parts are joined as text and then parsed, so the "?probe=1" of a row becomes a query.
// Setting it as a path would encode the question mark and ask for a different resource.
QUrl DevServerHttpTest::url(const QString& pathAndQuery) const
{
    return QUrl(_server->baseUrl().toString() + pathAndQuery);
}

void DevServerHttpTest::addFault(const QByteArray& rule)
{
    const HttpAnswer answer = exchange(_network, "POST", url("/__test/faults"), rule);
    // On failure the macro records the error with the server's reply and returns from this helper
    // only; the calling test goes on to its next statement.
    QVERIFY2(answer.status == 201, answer.body.constData());
}

void DevServerHttpTest::initTestCase()
{
    _server.emplace();
}

// Runs before each data row as well, so a rule that a row leaves unused, as the rows with a
// non-matching method or prefix do, cannot reach the next one. It works only because faults spare
// the control paths.
void DevServerHttpTest::init()
{
    // One server for the whole class: every case starts from no fault rules.
    QCOMPARE(exchange(_network, "POST", url("/__test/reset")).status, 200);
}

void DevServerHttpTest::healthAnswersOk_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("plain") << "/health";
    // The query must take no part in choosing the route.
    QTest::newRow("with a query") << "/health?probe=1";
}

void DevServerHttpTest::healthAnswersOk()
{
    QFETCH(QString, path);

    const HttpAnswer answer = get(path);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(answer.body, healthBody);
}

// The last column is the expected Allow header: empty for a 404, and for a 405 the method that the
// path does accept.
void DevServerHttpTest::unmatchedRequestsGetAnErrorEnvelope_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("allow");

    QTest::newRow("unknown path") << QByteArray("GET") << "/nothing-here" << 404 << "not_found"
                                  << QByteArray();
    // "/healthz" begins with "/health", so a route matched by prefix instead of by whole path
    // would answer 200 here.
    QTest::newRow("path extending a route")
        << QByteArray("GET") << "/healthz" << 404 << "not_found" << QByteArray();
    // No token is passed, yet the answer is 404 and not 401: an unknown path is reported as such
    // before anyone is asked to sign in.
    QTest::newRow("unknown api path")
        << QByteArray("DELETE") << "/api/v1/no-such-things/1" << 404 << "not_found" << QByteArray();
    QTest::newRow("wrong method on /health")
        << QByteArray("POST") << "/health" << 405 << "method_not_allowed" << QByteArray("GET");
    QTest::newRow("wrong method on a control") << QByteArray("GET") << "/__test/faults" << 405
                                               << "method_not_allowed" << QByteArray("POST");
}

void DevServerHttpTest::unmatchedRequestsGetAnErrorEnvelope()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QByteArray, allow);

    const HttpAnswer answer = exchange(_network, method, url(path));
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject error = answer.errorObject();
    QCOMPARE(error.value("code").toString(), code);
    // The code is fixed, the wording is not; the text only has to be there.
    QVERIFY(!error.value("message").toString().isEmpty());
    // For the 404 rows the expected value is empty, so a stray Allow header fails them too.
    QCOMPARE(answer.header("Allow"), allow);
}

// Each row gives a rule, a request, the answer expected under the rule, and the status of the same
// request repeated. None of the rules sets a count, so one matching request uses a rule up.
void DevServerHttpTest::faultReplacesTheNextAnswer_data()
{
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("requestBody");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    // JSON: the exact body; HTML: a part of it; no content type: the body must be empty.
    QTest::addColumn<QByteArray>("body");
    // A lower bound only: a slow machine cannot fail the row, and 0 demands nothing.
    QTest::addColumn<int>("minimumMs");
    // The answer to the same request once the rule is used up.
    QTest::addColumn<int>("nextStatus");

    const QByteArray json = "application/json";
    QTest::newRow("envelope with code and message")
        << QByteArray(
               R"({"path_prefix":"/health","status":401,"code":"token_expired","message":"Token expired."})")
        << QByteArray("GET") << "/health" << QByteArray() << 401 << json
        << QByteArray(R"({"error":{"code":"token_expired","message":"Token expired."}})") << 0
        << 200;
    // Without a code and message the envelope is filled in from the status: 503 gives
    // service_unavailable here, 409 gives conflict and 504 gives gateway_timeout further down.
    QTest::newRow("envelope with defaults")
        << QByteArray(R"({"path_prefix":"/health","status":503})") << QByteArray("GET") << "/health"
        << QByteArray() << 503 << json
        << QByteArray(
               R"({"error":{"code":"service_unavailable","message":"Service unavailable."}})")
        << 0 << 200;
    QTest::newRow("html page") << QByteArray(
                                      R"({"path_prefix":"/health","status":502,"body":"html"})")
                               << QByteArray("GET") << "/health" << QByteArray() << 502
                               << QByteArray("text/html; charset=utf-8") << QByteArray("<html>")
                               << 0 << 200;
    QTest::newRow("empty body") << QByteArray(
                                       R"({"path_prefix":"/health","status":500,"body":"empty"})")
                                << QByteArray("GET") << "/health" << QByteArray() << 500
                                << QByteArray() << QByteArray() << 0 << 200;
    // A rule is not limited to error statuses; a 204 replaces the route's 200 just as well.
    QTest::newRow("success status with empty body")
        << QByteArray(R"({"path_prefix":"/health","status":204,"body":"empty"})")
        << QByteArray("GET") << "/health" << QByteArray() << 204 << QByteArray() << QByteArray()
        << 0 << 200;
    // The route does not exist: faults apply before routing, before the body is
    // read. A body larger than the server's read buffer must not be taken for
    // the next request on the same connection.
    const QByteArray largeBody = R"({"title":")" + QByteArray(64 * 1024, 'x') + R"("})";
    // The body is 65536 filler bytes plus 12 of JSON around them. The repeated request is what
    // proves the point: if unread bytes of the first body were parsed as a request, the second
    // answer would not be the expected 404.
    QTest::newRow("POST with a large body on an unrouted path")
        << QByteArray(R"({"method":"POST","path_prefix":"/api/","status":409})")
        << QByteArray("POST") << "/api/v1/no-such-things" << largeBody << 409 << json
        << QByteArray(
               R"({"error":{"code":"conflict","message":"The request conflicts with the current state."}})")
        << 0 << 404;
    // The rule stays unused, so the first answer and the repeated one both come from the route.
    QTest::newRow("other method is not matched")
        << QByteArray(R"({"method":"POST","path_prefix":"/health","status":503})")
        << QByteArray("GET") << "/health" << QByteArray() << 200 << json << healthBody << 0 << 200;
    QTest::newRow("other prefix is not matched")
        << QByteArray(R"({"path_prefix":"/api/","status":503})") << QByteArray("GET") << "/health"
        << QByteArray() << 200 << json << healthBody << 0 << 200;
    // With no status in the rule, only the timing changes and the route's own body comes back.
    QTest::newRow("delay, then the route answers")
        << QByteArray(R"({"path_prefix":"/health","delay_ms":300})") << QByteArray("GET")
        << "/health" << QByteArray() << 200 << json << healthBody << 300 << 200;
    // "/he" matches "/health", so path_prefix is compared as plain text and need not end at a
    // slash.
    QTest::newRow("delay, then a status")
        << QByteArray(R"({"path_prefix":"/he","delay_ms":200,"status":504})") << QByteArray("GET")
        << "/health" << QByteArray() << 504 << json
        << QByteArray(R"({"error":{"code":"gateway_timeout","message":"Gateway timeout."}})") << 200
        << 200;
}

// Sends the same request twice after adding one rule: the first answer must be the one the rule
// describes, the second must show that the rule is gone or never applied.
void DevServerHttpTest::faultReplacesTheNextAnswer()
{
    QFETCH(QByteArray, rule);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, requestBody);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, minimumMs);
    QFETCH(int, nextStatus);

    addFault(rule);
    QElapsedTimer clock;
    // Started after the rule has been accepted, so that the time spent on the control request is
    // not counted towards the delay.
    clock.start();
    const HttpAnswer answer = exchange(_network, method, url(path), requestBody);
    QVERIFY(clock.elapsed() >= minimumMs);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.header("Content-Type"), contentType);
    // The expected type also selects how the body is compared. An empty one demands that the
    // header is absent, the body is empty and the length is stated as 0, including for the 204
    // row.
    if (contentType.isEmpty()) {
        QVERIFY(answer.body.isEmpty());
        QCOMPARE(answer.header("Content-Length"), QByteArray("0"));
    } else if (contentType == "application/json") {
        QCOMPARE(answer.body, body);
    } else {
        // Only a fragment is required, so the rest of the page may change without breaking the
        // row.
        QVERIFY2(answer.body.contains(body), answer.body.constData());
    }

    QCOMPARE(exchange(_network, method, url(path), requestBody).status, nextStatus);
}

// With a count of 3, requests one to three get 503 and the fourth gets the route's 200, which
// catches a count that is off by one in either direction.
void DevServerHttpTest::faultAppliesCountTimes()
{
    addFault(R"({"method":"GET","path_prefix":"/health","count":3,"status":503})");

    for (int i = 0; i < 3; ++i) {
        QCOMPARE(get("/health").status, 503);
    }
    QCOMPARE(get("/health").status, 200);
}

void DevServerHttpTest::resetClearsFaultsAndControlsAreNeverFaulted()
{
    addFault(R"({"path_prefix":"/","count":100,"status":503})");
    // Shows that the rule is in force before it is cleared; otherwise the 200 after the reset
    // would prove nothing.
    QCOMPARE(get("/health").status, 503);

    // A rule matching every path leaves the controls working, or no test could undo it.
    addFault(R"({"path_prefix":"/","count":100,"close":true})");
    QCOMPARE(exchange(_network, "POST", url("/__test/reset")).status, 200);

    // Without the reset, 99 uses of the first rule and 100 of the second would still be waiting
    // for these requests.
    QCOMPARE(get("/health").status, 200);
    QCOMPARE(get("/health").status, 200);
}

// Holds one request open for two seconds and completes another meanwhile. A server that slept
// inside its handler would answer the second only after the first.
void DevServerHttpTest::delayedAnswerDoesNotHoldUpOthers()
{
    addFault(R"({"path_prefix":"/health","delay_ms":2000})");

    QNetworkRequest slowRequest(url("/health"));
    // The request is only started here and proceeds once the event loop runs. The spy is attached
    // before that happens, so the finished signal cannot slip past it.
    const std::unique_ptr<QNetworkReply> slow(_network.get(slowRequest));
    QSignalSpy slowFinished(slow.get(), &QNetworkReply::finished);
    // The slow request has to be waiting inside its delay before the other one is sent, or the
    // overlap would not be tested.
    QVERIFY(waitUntilFaultsAreTaken(_network, _server->baseUrl()));

    QCOMPARE(get("/nothing-here").status, 404);
    // The 404 has arrived while the delay still runs. This also makes the wait below valid, since
    // a spy waits for a new signal and would time out on one already emitted.
    QVERIFY(!slow->isFinished());

    QVERIFY(slowFinished.wait(10000));
    QCOMPARE(slow->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(slow->readAll(), healthBody);
}

void DevServerHttpTest::closeFaultEndsTheConnectionWithoutAnswer_data()
{
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<QByteArray>("request");

    QTest::newRow("GET") << QByteArray(R"({"path_prefix":"/health","close":true})")
                         << QByteArray("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // The Content-Length of 17 is the exact size of the JSON, so the request is complete and the
    // missing answer is due to the rule alone.
    QTest::newRow("POST with an unread body")
        << QByteArray(R"({"method":"POST","path_prefix":"/api/","close":true})")
        << QByteArray("POST /api/v1/tasks HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "Content-Type: application/json\r\nContent-Length: 17\r\n\r\n"
                      "{\"title\":\"draft\"}");
    QTest::newRow("after a delay")
        << QByteArray(R"({"path_prefix":"/health","close":true,"delay_ms":200})")
        << QByteArray("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// Separates three outcomes: bytes received, a connection left open, and a close without a byte.
// Only the last one passes.
void DevServerHttpTest::closeFaultEndsTheConnectionWithoutAnswer()
{
    QFETCH(QByteArray, rule);
    QFETCH(QByteArray, request);

    addFault(rule);
    // A raw socket, so nothing between the test and the wire retries or hides bytes.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, _server->port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(request);
    QByteArray received;
    // Ends when the server closes or after ten seconds of silence. The state check below tells
    // these two apart.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000)) {
        received += socket.readAll();
    }
    // Picks up bytes that arrived together with the close and were not read inside the loop.
    received += socket.readAll();
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QVERIFY2(received.isEmpty(), received.constData());

    // The rule was used up by the closed connection, and the server goes on serving new ones.
    QCOMPARE(get("/health").status, 200);
}

void DevServerHttpTest::closeFaultReachesTheHttpClientAsAnError()
{
    // QNetworkAccessManager silently resends a request (any method) once when
    // the connection closes before an answer: a client sees the failure only
    // from the second close on.
    addFault(R"({"path_prefix":"/health","count":2,"close":true})");

    const HttpAnswer answer = get("/health");
    // The first attempt and its silent resend each use one of the two closes. With a count of 1
    // the resend would reach the route and this would be 200.
    QCOMPARE(answer.status, 0);
    QCOMPARE(answer.error, QNetworkReply::RemoteHostClosedError);
}

// Each row pairs a rule with the expected error code and the field that the details must name. The
// field is empty where the fault lies in the rule as a whole.
void DevServerHttpTest::badFaultRulesAreRejected_data()
{
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("field"); // empty: no details expected

    const QString invalid = "validation_error";
    QTest::newRow("not JSON") << QByteArray(R"({"path_prefix":)") << "invalid_json" << QString();
    QTest::newRow("no body") << QByteArray() << "invalid_json" << QString();
    // An array is valid JSON, so this is a validation error and not invalid_json, which is kept
    // for text that does not parse.
    QTest::newRow("not an object") << QByteArray("[]") << invalid << QString();
    QTest::newRow("unknown field")
        << QByteArray(R"({"path":"/health","status":503})") << invalid << "path";
    QTest::newRow("no path_prefix") << QByteArray(R"({"status":503})") << invalid << "path_prefix";
    QTest::newRow("relative path_prefix")
        << QByteArray(R"({"path_prefix":"health","status":503})") << invalid << "path_prefix";
    QTest::newRow("path_prefix not text")
        << QByteArray(R"({"path_prefix":5,"status":503})") << invalid << "path_prefix";
    // A rule aimed at a control is refused outright, while the prefix "/" is accepted and merely
    // passes the controls by.
    QTest::newRow("control path_prefix")
        << QByteArray(R"({"path_prefix":"/__test/reset","status":503})") << invalid
        << "path_prefix";
    QTest::newRow("unknown method")
        << QByteArray(R"({"method":"FETCH","path_prefix":"/","status":503})") << invalid
        << "method";
    QTest::newRow("zero count") << QByteArray(R"({"path_prefix":"/","count":0,"status":503})")
                                << invalid << "count";
    QTest::newRow("count as text")
        << QByteArray(R"({"path_prefix":"/","count":"2","status":503})") << invalid << "count";
    QTest::newRow("fractional count")
        << QByteArray(R"({"path_prefix":"/","count":1.5,"status":503})") << invalid << "count";
    // This is 2 to the power of 64, minus 1: a whole number, but too large for a signed 64-bit
    // integer.
    QTest::newRow("huge count")
        << QByteArray(R"({"path_prefix":"/","count":18446744073709551615,"status":503})") << invalid
        << "count";
    QTest::newRow("status below 200")
        << QByteArray(R"({"path_prefix":"/","status":101})") << invalid << "status";
    QTest::newRow("status above 599")
        << QByteArray(R"({"path_prefix":"/","status":600})") << invalid << "status";
    QTest::newRow("unknown body kind")
        << QByteArray(R"({"path_prefix":"/","status":500,"body":"xml"})") << invalid << "body";
    // A body kind or a code describes an answer made by the rule, so either needs a status. With
    // only a delay or a close there is nothing to describe.
    QTest::newRow("body without status")
        << QByteArray(R"({"path_prefix":"/","delay_ms":10,"body":"html"})") << invalid << "body";
    QTest::newRow("code without status")
        << QByteArray(R"({"path_prefix":"/","close":true,"code":"x"})") << invalid << "code";
    QTest::newRow("code with an html body")
        << QByteArray(R"({"path_prefix":"/","status":500,"body":"html","code":"x"})") << invalid
        << "code";
    QTest::newRow("empty message")
        << QByteArray(R"({"path_prefix":"/","status":500,"message":""})") << invalid << "message";
    // The two contradict each other, as one sends an answer and the other sends none. The error is
    // reported against close.
    QTest::newRow("close with status")
        << QByteArray(R"({"path_prefix":"/","status":500,"close":true})") << invalid << "close";
    QTest::newRow("close not boolean")
        << QByteArray(R"({"path_prefix":"/","close":"yes"})") << invalid << "close";
    QTest::newRow("negative delay")
        << QByteArray(R"({"path_prefix":"/","delay_ms":-1})") << invalid << "delay_ms";
    // About 31 years in milliseconds. It fits into 64 bits but not into 32, so it also catches a
    // value cut down before the range check.
    QTest::newRow("delay beyond the limit")
        << QByteArray(R"({"path_prefix":"/","delay_ms":1000000000000})") << invalid << "delay_ms";
    QTest::newRow("nothing to do")
        << QByteArray(R"({"path_prefix":"/health"})") << invalid << QString();
}

void DevServerHttpTest::badFaultRulesAreRejected()
{
    QFETCH(QByteArray, rule);
    QFETCH(QString, code);
    QFETCH(QString, field);

    const HttpAnswer answer = exchange(_network, "POST", url("/__test/faults"), rule);
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject error = answer.errorObject();
    QCOMPARE(error.value("code").toString(), code);
    QVERIFY(!error.value("message").toString().isEmpty());
    // If the answer has no details, the lookups fall through to an empty string, which equals the
    // empty field of those rows.
    QCOMPARE(error.value("details").toObject().value("field").toString(), field);

    // A rejected rule is not kept, not even in part.
    QCOMPARE(get("/health").status, 200);
}

void DevServerHttpTest::unsafeRequestsAreRefusedBeforeRouting_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    // The host line must bring its own line ending. An empty one leaves the header out altogether,
    // which the row without Host uses.
    const auto health = [](const QByteArray& hostLine) {
        return "GET /health HTTP/1.1\r\n" + hostLine + "Connection: close\r\n\r\n";
    };
    QTest::newRow("own address") << health("Host: 127.0.0.1:{port}\r\n") << 200 << QString();
    QTest::newRow("localhost") << health("Host: localhost:{port}\r\n") << 200 << QString();
    // Mixed case on purpose: host names compare without regard to case, and names ending in
    // .localhost are accepted.
    QTest::newRow("name under .localhost")
        << health("Host: App.Localhost:{port}\r\n") << 200 << QString();
    QTest::newRow("own address without port") << health("Host: 127.0.0.1\r\n") << 200 << QString();
    // A page whose name was rebound to 127.0.0.1 still sends its own name.
    QTest::newRow("foreign name") << health("Host: rebind.example:{port}\r\n") << 421
                                  << "misdirected_request";
    QTest::newRow("foreign name without port")
        << health("Host: rebind.example\r\n") << 421 << "misdirected_request";
    // Begins with localhost but belongs to another domain, so a check that looked only at the
    // start would let it through.
    QTest::newRow("localhost as a prefix")
        << health("Host: localhost.example:{port}\r\n") << 421 << "misdirected_request";
    // The address is right and only the port differs, so a port that is given has to match as
    // well.
    QTest::newRow("own address, other port")
        << health("Host: 127.0.0.1:1\r\n") << 421 << "misdirected_request";
    QTest::newRow("no Host") << health("") << 421 << "misdirected_request";

    // Carries an accepted Host, so the rows built on it differ only in their content type.
    const QByteArray post = "POST /__test/faults HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                            "Connection: close\r\n";
    // The row that is accepted really does install this rule, so it names a path that the other
    // cases do not use.
    const QByteArray rule = R"({"path_prefix":"/nowhere","status":500})";
    const QByteArray ruleLength = "Content-Length: " + QByteArray::number(rule.size()) + "\r\n";
    // The one kind of JSON a page may send anywhere without asking first.
    QTest::newRow("JSON typed text/plain")
        << post + "Content-Type: text/plain\r\n" + ruleLength + "\r\n" + rule << 415
        << "unsupported_media_type";
    QTest::newRow("JSON typed as form")
        << post + "Content-Type: application/x-www-form-urlencoded\r\n" + ruleLength + "\r\n" + rule
        << 415 << "unsupported_media_type";
    // The type is matched without regard to case and its parameters are ignored. The 201 shows
    // that the rule went through.
    QTest::newRow("JSON with a charset")
        << post + "Content-Type: Application/JSON; charset=utf-8\r\n" + ruleLength + "\r\n" + rule
        << 201 << QString();

    // Refused before the token is looked at (there is none), and before the body is read.
    const QByteArray create = "POST /api/v1/user-notes HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                              "Connection: close\r\n";
    // No body byte follows the head, so the answer has to come from the announced length alone. A
    // server that waited for the body would run into the read time-out and leave the status at 0.
    QTest::newRow("upload over the cap")
        << create + "Content-Type: audio/mp4\r\nContent-Length: 1500000000\r\n\r\n"
        << 413 << "payload_too_large";
    QTest::newRow("JSON over the cap")
        << create + "Content-Type: application/json\r\nContent-Length: 20000000\r\n\r\n{" << 413
        << "payload_too_large";
    // A well-formed chunked body of two bytes, refused all the same because its size is not
    // announced up front.
    QTest::newRow("chunked body")
        << create + "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "2\r\n{}\r\n0\r\n\r\n"
        << 411 << "length_required";
    QTest::newRow("body without length") << create + "Content-Type: application/json\r\n\r\n"
                                         << 411 << "length_required";
    // The counterpart to the refusals: this request passes the size checks, and the 401 comes from
    // the route, which finds no token.
    QTest::newRow("JSON within the cap reaches the route")
        << create + "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}" << 401
        << "invalid_token";
}

void DevServerHttpTest::unsafeRequestsAreRefusedBeforeRouting()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QString, code);

    const RawAnswer answer = rawExchange(_server->port(), request);

    QVERIFY2(answer.status == status, answer.body.constData());
    // Success rows expect an empty code, which is what a body without an error object yields.
    QCOMPARE(answer.errorCode(), code);
}

// The link names the server's own address, whatever Host the request named.
void DevServerHttpTest::uploadLinkNamesTheServerItself()
{
    const QByteArray bearer =
        "Authorization: Bearer " + _server->demoAccessToken().toUtf8() + "\r\n";
    // This name passes the Host check but is not the address expected in the link, so a link built
    // from the request's Host would be noticed.
    const QByteArray head = "Host: upload.localhost:{port}\r\nConnection: close\r\n" + bearer +
                            "Content-Type: application/json\r\n";
    const QByteArray create = R"({"note_type":"voice"})";
    const RawAnswer created =
        rawExchange(_server->port(), "POST /api/v1/user-notes HTTP/1.1\r\n" + head +
                                         "Content-Length: " + QByteArray::number(create.size()) +
                                         "\r\n\r\n" + create);
    QVERIFY2(created.status == 201, created.body.constData());
    // The link is requested for an existing note, so the note is created first and its id goes
    // into the next path.
    const QByteArray uid = created.data()["uid"].toString().toUtf8();

    const QByteArray presign = R"({"filename":"a.m4a","content_type":"audio/mp4","size_bytes":4})";
    const RawAnswer link = rawExchange(
        _server->port(), "POST /api/v1/voice-notes/" + uid + "/audio/presign HTTP/1.1\r\n" + head +
                             "Content-Length: " + QByteArray::number(presign.size()) + "\r\n\r\n" +
                             presign);

    QVERIFY2(link.status == 200, link.body.constData());
    const QString uploadUrl = link.data()["upload_url"].toString();
    const QString own = QStringLiteral("http://127.0.0.1:%1/storage/").arg(_server->port());
    // Only the beginning is compared; what follows /storage/ is left open.
    QVERIFY2(uploadUrl.startsWith(own), qPrintable(uploadUrl));
}

// Supplies a main with a QCoreApplication and no GUI. The moc include after it is needed because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(DevServerHttpTest)
#include "test_devserver_http.moc"
