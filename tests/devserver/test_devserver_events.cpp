// The dev server's event stream over real loopback HTTP: the bearer check,
// the stream's headers, events from the test controls arriving in order,
// keep-alive comments, ending streams and forgetting departed clients.

#include "dev_server_process.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <memory>
#include <optional>

using ketravo::test::DevServerProcess;

namespace {

// In an event stream, a line that starts with a colon is a comment and clients ignore it. The text
// must equal the server's byte for byte, because events() removes it by plain replacement.
const QByteArray keepAlive = ":keep-alive\n\n";

// One GET /api/v1/events, its body collected as it arrives.
class OpenStream
{
public:
    // authorization: the whole header value; empty sends none.
    OpenStream(QNetworkAccessManager& network, const QUrl& url, const QByteArray& authorization)
    {
        QNetworkRequest request(url);
        request.setRawHeader("Accept", "text/event-stream");
        request.setRawHeader("Cache-Control", "no-cache");
        if (!authorization.isEmpty()) {
            request.setRawHeader("Authorization", authorization);
        }
        _reply.reset(network.get(request));
        // The handler keeps a pointer to this object, which therefore must not be moved or copied
        // once it is built; openStream hands it out in a unique_ptr for that reason.
        QObject::connect(_reply.get(), &QNetworkReply::readyRead,
                         [this] { _received += _reply->readAll(); });
    }

    // The reply stays owned by this object; callers borrow it to read headers or to abort it.
    QNetworkReply& reply() { return *_reply; }
    // 0 until the response headers have arrived, which waitForAnswer uses as its signal.
    int status() const
    {
        return _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }
    // Everything but the keep-alive comments, which may fall between any two writes.
    QByteArray events() const { return QByteArray(_received).replace(keepAlive, ""); }
    const QByteArray& received() const { return _received; }

    bool waitForAnswer()
    {
        // An open stream does not finish, so the status ends the wait for it; isFinished covers a
        // connection that fails without any answer.
        return QTest::qWaitFor([this] { return status() != 0 || _reply->isFinished(); }, 10000);
    }
    bool waitForEvents(const QByteArray& text)
    {
        // Compares lengths, not contents. Wrong text of sufficient length ends the wait at once,
        // and the caller's comparison then shows the difference instead of a bare timeout.
        return QTest::qWaitFor([&] { return events().size() >= text.size(); }, 10000);
    }
    bool waitForText(const QByteArray& text)
    {
        // Searches the unfiltered bytes, so it can also wait for a keep-alive comment, which
        // events() would have removed.
        return QTest::qWaitFor([&] { return _received.contains(text); }, 10000);
    }
    bool waitForEnd()
    {
        if (!QTest::qWaitFor([this] { return _reply->isFinished(); }, 10000)) {
            return false;
        }
        // Collects whatever the readyRead handler has not taken yet; bytes it has already read are
        // not returned twice.
        _received += _reply->readAll();
        return true;
    }

private:
    std::unique_ptr<QNetworkReply> _reply;
    QByteArray _received;
};

QJsonObject errorOf(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toObject();
}

} // namespace

// All cases share one server process, which init() resets before each case and each data row. Most
// of them open streams, send something through a test control, compare the number of streams the
// control reports, and then compare the bytes that arrived.
class DevServerEventsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void streamRefusesMissingOrBadTokens_data();
    void streamRefusesMissingOrBadTokens();
    void streamIsAnUncompressedOpenEventStream();
    void eventsArriveInOrder();
    void everyStreamOfTheAccountReceives();
    void departedClientIsForgotten();
    void quietStreamGetsKeepAliveComments();
    void controlsEndEveryStream_data();
    void controlsEndEveryStream();
    void badControlRequestsAreRejected_data();
    void badControlRequestsAreRejected();

private:
    std::unique_ptr<OpenStream> openStream();
    int streamsReached(const QString& control, const QJsonObject& body);
    QJsonObject demo(QJsonObject body) const;

    std::optional<DevServerProcess> _server;
    QNetworkAccessManager _network;
    // The whole header value. init() renews it for each case, because one data row expires the
    // token it was given.
    QByteArray _authorization;
};

void DevServerEventsTest::initTestCase()
{
    // One second between keep-alives lets quietStreamGetsKeepAliveComments see one well within its
    // wait of 10 s.
    _server.emplace(QStringList{"--events-keepalive-seconds", "1"});
}

void DevServerEventsTest::init()
{
    // Also ends any stream an earlier case left open.
    _server->control("/__test/reset");
    // Fetched after the reset, so the token belongs to the state in which the case runs.
    _authorization = "Bearer " + _server->demoAccessToken().toLatin1();
}

// Returns only after the 200 has arrived, and callers count on that when they ask for the number
// of streams straight away. A failure gives null, because QVERIFY cannot be used in a function
// that returns a value; each caller has to check the pointer.
std::unique_ptr<OpenStream> DevServerEventsTest::openStream()
{
    auto stream = std::make_unique<OpenStream>(
        _network, QUrl(_server->baseUrl().toString() + "/api/v1/events"), _authorization);
    if (!stream->waitForAnswer() || stream->status() != 200) {
        qWarning("the event stream did not open");
        return nullptr;
    }
    return stream;
}

int DevServerEventsTest::streamsReached(const QString& control, const QJsonObject& body)
{
    // An answer without a numeric "streams" gives -1, which cannot be confused with a true count
    // of 0.
    return _server->control(control, body).toObject().value("streams").toInt(-1);
}

// Works on its own copy of the body and adds the address that tells the control whose streams are
// meant.
QJsonObject DevServerEventsTest::demo(QJsonObject body) const
{
    body.insert("email", QString::fromLatin1(DevServerProcess::demoEmail));
    return body;
}

void DevServerEventsTest::streamRefusesMissingOrBadTokens_data()
{
    QTest::addColumn<QByteArray>("authorization"); // "valid": the case's own token
    QTest::addColumn<bool>("expireTokens");
    QTest::addColumn<QString>("code");

    QTest::newRow("no header") << QByteArray() << false << "invalid_token";
    QTest::newRow("other scheme") << QByteArray("Basic ZGVtbzpkZW1v") << false << "invalid_token";
    QTest::newRow("scheme without token") << QByteArray("Bearer ") << false << "invalid_token";
    QTest::newRow("unknown token") << QByteArray("Bearer 0123abcd") << false << "invalid_token";
    // The data function runs before init() has fetched the token for the row, so the word stands
    // in here and is replaced when the request is made.
    QTest::newRow("expired token") << QByteArray("valid") << true << "token_expired";
}

void DevServerEventsTest::streamRefusesMissingOrBadTokens()
{
    QFETCH(QByteArray, authorization);
    QFETCH(bool, expireTokens);
    QFETCH(QString, code);

    // Comes after init() has fetched the token, so the row sends one that was issued but is no
    // longer current.
    if (expireTokens) {
        _server->control("/__test/expire-tokens");
    }
    // Built directly, because openStream() returns null for any status but 200.
    OpenStream stream(_network, QUrl(_server->baseUrl().toString() + "/api/v1/events"),
                      authorization == "valid" ? _authorization : authorization);
    // A refusal has to complete the response; a 401 that stayed open would fail here after 10 s.
    QVERIFY(stream.waitForEnd());
    QCOMPARE(stream.status(), 401);
    QCOMPARE(stream.reply().header(QNetworkRequest::ContentTypeHeader).toString(),
             QString("application/json"));
    QCOMPARE(errorOf(stream.received()).value("code").toString(), code);
    // The probe is a comment line, so it is no event even if it is delivered. A count of 0 shows
    // that the refused request was not registered as a stream.
    QCOMPARE(streamsReached("/__test/events", demo({{"raw", ":probe\n\n"}})), 0);
}

void DevServerEventsTest::streamIsAnUncompressedOpenEventStream()
{
    const auto stream = openStream();
    QVERIFY(stream);
    QNetworkReply& reply = stream->reply();
    QCOMPARE(reply.rawHeader("Content-Type"), QByteArray("text/event-stream"));
    QCOMPARE(reply.rawHeader("Cache-Control"), QByteArray("no-cache"));
    // The length of an open stream is not known when its headers go out, so the body comes in
    // chunks.
    QCOMPARE(reply.rawHeader("Transfer-Encoding"), QByteArray("chunked"));
    // The client offers gzip; a compressed stream would hold events back.
    QVERIFY(!reply.hasRawHeader("Content-Encoding"));
    // The headers are here and the response is still running, which is what makes it a stream.
    QVERIFY(!reply.isFinished());
}

// Sends four items through two controls and compares the complete byte sequence at the end, which
// checks order, framing and the absence of anything extra together.
void DevServerEventsTest::eventsArriveInOrder()
{
    const auto stream = openStream();
    QVERIFY(stream);

    // The control passes the payload on with its members in key order.
    const QJsonObject payload{{"done", false}, {"title", "Line one\nline two"}};
    QCOMPARE(streamsReached("/__test/publish",
                            demo({{"type", "note.created"}, {"uid", "n-1"}, {"payload", payload}})),
             1);
    QCOMPARE(streamsReached("/__test/publish", demo({{"type", "task.deleted"}, {"uid", "t-7"}})),
             1);
    // An event with an odd split, a stray space and mixed line ends, to show that raw text reaches
    // the stream unchanged.
    const QByteArray raw = "event: task.deleted\ndata: {\"uid\":\n data: \"t-8\"}\r\n\r\n";
    QCOMPARE(streamsReached("/__test/events", demo({{"raw", QString::fromLatin1(raw)}})), 1);
    // A null payload counts as none: the expected data line has no payload member, just as for the
    // event published without one.
    QCOMPARE(
        streamsReached("/__test/publish",
                       demo({{"type", "note.deleted"}, {"uid", "n-2"}, {"payload", QJsonValue()}})),
        1);

    // Inside the raw literals \n stays a backslash and an n, the JSON escape, so a title with a
    // line break still fits on one data line. The "\n\n" in the ordinary literals are real line
    // ends that close each event.
    const QByteArray expected =
        "event: note.created\n"
        R"(data: {"type":"note.created","uid":"n-1","payload":{"done":false,"title":"Line one\nline two"}})"
        "\n\n"
        "event: task.deleted\n"
        R"(data: {"type":"task.deleted","uid":"t-7"})"
        "\n\n" +
        raw +
        "event: note.deleted\n"
        R"(data: {"type":"note.deleted","uid":"n-2"})"
        "\n\n";
    QVERIFY(stream->waitForEvents(expected));
    QCOMPARE(stream->events(), expected);
}

void DevServerEventsTest::everyStreamOfTheAccountReceives()
{
    const auto first = openStream();
    const auto second = openStream();
    QVERIFY(first && second);

    // The 2 is only the server's count; the comparisons below show that both clients received the
    // event.
    QCOMPARE(streamsReached("/__test/publish", demo({{"type", "task.updated"}, {"uid", "t-1"}})),
             2);

    const QByteArray expected =
        "event: task.updated\ndata: {\"type\":\"task.updated\",\"uid\":\"t-1\"}\n\n";
    QVERIFY(first->waitForEvents(expected));
    QVERIFY(second->waitForEvents(expected));
    QCOMPARE(first->events(), expected);
    QCOMPARE(second->events(), expected);
}

void DevServerEventsTest::departedClientIsForgotten()
{
    const auto staying = openStream();
    const auto leaving = openStream();
    QVERIFY(staying && leaving);
    QCOMPARE(streamsReached("/__test/events", demo({{"raw", ":probe\n\n"}})), 2);

    leaving->reply().abort();

    // The server may notice the closed connection only some time after abort(), so the probe is
    // repeated until the count drops from 2 to 1.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return streamsReached("/__test/events", demo({{"raw", ":probe\n\n"}})) == 1;
        },
        10000));
    // Forgetting one client must leave the other stream of the same account open.
    QVERIFY(!staying->reply().isFinished());
}

void DevServerEventsTest::quietStreamGetsKeepAliveComments()
{
    const auto stream = openStream();
    QVERIFY(stream);

    QVERIFY(stream->waitForText(keepAlive));
    QVERIFY(!stream->reply().isFinished());
    // events() strips the keep-alives, so an empty result means that nothing else was sent.
    QCOMPARE(stream->events(), QByteArray());
}

void DevServerEventsTest::controlsEndEveryStream_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("streams"); // -1: the control does not count them

    // Both streams that the case opens must be counted.
    QTest::newRow("drop-streams") << "/__test/drop-streams" << 2;
    QTest::newRow("reset") << "/__test/reset" << -1;
}

void DevServerEventsTest::controlsEndEveryStream()
{
    QFETCH(QString, control);
    QFETCH(int, streams);

    const auto first = openStream();
    const auto second = openStream();
    QVERIFY(first && second);
    // Sent just before the streams are ended, so the loop below can check that the event still
    // arrives whole.
    QCOMPARE(streamsReached("/__test/events", demo({{"raw", "data: {\"uid\":\"u\"}\n\n"}})), 2);

    QCOMPARE(streamsReached(control, {}), streams);

    for (OpenStream* stream : {first.get(), second.get()}) {
        QVERIFY(stream->waitForEnd());
        // NoError means that the server finished the chunked body properly; a connection cut in
        // the middle would be reported as an error.
        QCOMPARE(stream->reply().error(), QNetworkReply::NoError);
        QCOMPARE(stream->events(), QByteArray("data: {\"uid\":\"u\"}\n\n"));
    }
    // Asked in two ways, by a probe and by drop-streams itself: no stream may be left to reach or
    // to end.
    QCOMPARE(streamsReached("/__test/events", demo({{"raw", ":probe\n\n"}})), 0);
    QCOMPARE(streamsReached("/__test/drop-streams", {}), 0);
}

void DevServerEventsTest::badControlRequestsAreRejected_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("field"); // empty: no details expected

    // These controls answer validation_error with 400, where the account routes use 422.
    const QString invalid = "validation_error";
    QTest::newRow("not JSON") << "/__test/events" << QByteArray("{\"email\":") << 400
                              << "invalid_json" << QString();
    QTest::newRow("not an object")
        << "/__test/publish" << QByteArray("[]") << 400 << invalid << QString();
    QTest::newRow("no email") << "/__test/events" << QByteArray(R"({"raw":"x"})") << 400 << invalid
                              << "email";
    QTest::newRow("empty raw") << "/__test/events"
                               << QByteArray(R"({"email":"demo@ketravo.test","raw":""})") << 400
                               << invalid << "raw";
    QTest::newRow("raw not text") << "/__test/events"
                                  << QByteArray(R"({"email":"demo@ketravo.test","raw":5})") << 400
                                  << invalid << "raw";
    // Two things are wrong, the missing raw and the unknown address. The 400 for raw shows that
    // members are checked before the account is looked up; the next row has a valid raw and gets
    // the 404.
    QTest::newRow("bad raw before unknown e-mail")
        << "/__test/events" << QByteArray(R"({"email":"nobody@ketravo.test"})") << 400 << invalid
        << "raw";
    QTest::newRow("raw to unknown e-mail")
        << "/__test/events" << QByteArray(R"({"email":"nobody@ketravo.test","raw":"x"})") << 404
        << "not_found"
        << "email";
    QTest::newRow("no type") << "/__test/publish"
                             << QByteArray(R"({"email":"demo@ketravo.test","uid":"n-1"})") << 400
                             << invalid << "type";
    // The \n in the raw literal is a JSON escape, so the parsed type holds a real line break.
    // Written after "event: " it would start a second line, "data: {}", in the stream.
    QTest::newRow("type with a line break")
        << "/__test/publish"
        << QByteArray(
               R"({"email":"demo@ketravo.test","type":"note.created\ndata: {}","uid":"n-1"})")
        << 400 << invalid << "type";
    QTest::newRow("empty uid")
        << "/__test/publish"
        << QByteArray(R"({"email":"demo@ketravo.test","type":"note.created","uid":""})") << 400
        << invalid << "uid";
    QTest::newRow("payload not an object")
        << "/__test/publish"
        << QByteArray(
               R"({"email":"demo@ketravo.test","type":"note.created","uid":"n-1","payload":[1]})")
        << 400 << invalid << "payload";
    QTest::newRow("publish to unknown e-mail")
        << "/__test/publish"
        << QByteArray(R"({"email":"nobody@ketravo.test","type":"note.created","uid":"n-1"})") << 404
        << "not_found"
        << "email";
}

void DevServerEventsTest::badControlRequestsAreRejected()
{
    QFETCH(QString, control);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, field);

    // Opened before the bad request, so that anything the request let through would show up on it.
    const auto stream = openStream();
    QVERIFY(stream);
    QNetworkRequest request(QUrl(_server->baseUrl().toString() + control));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Posted as bytes, since some rows are not JSON objects at all.
    const std::unique_ptr<QNetworkReply> reply(_network.post(request, body));
    QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));

    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    const QJsonObject error = errorOf(reply->readAll());
    QCOMPARE(error.value("code").toString(), code);
    QVERIFY(!error.value("message").toString().isEmpty());
    // For rows without a field, an answer without details yields an empty string and so matches.
    QCOMPARE(error.value("details").toObject().value("field").toString(), field);
    // Nothing of a refused request reaches the stream.
    QCOMPARE(streamsReached("/__test/events", demo({{"raw", ":probe\n\n"}})), 1);
    // The probe is written last, so once it has arrived, anything sent before it has arrived too.
    // The comparison then shows that the probe came alone.
    QVERIFY(stream->waitForText(":probe\n\n"));
    QCOMPARE(stream->events(), QByteArray(":probe\n\n"));
}

QTEST_GUILESS_MAIN(DevServerEventsTest)
#include "test_devserver_events.moc"
