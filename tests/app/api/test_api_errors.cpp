// Reading the server's envelope and turning bodies and transport failures
// into ApiException: codes, messages, statuses, classifications, the one
// log line for answers that are not envelopes (cut when long), and answers
// nested too deep to be read.

#include "api/api_envelope.h"
#include "api/api_error.h"
#include "api/bounded_json.h"
#include "log_capture.h"

#include <QTest>

using namespace ketravo;
using ketravo::test::LogCapture;

// QTest data columns carry their values in QVariant, so the types that Qt does not know need a
// metatype here, outside any namespace and before the first addColumn or QFETCH that names them.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(ketravo::ResponseBody)
Q_DECLARE_METATYPE(TransportFailure::Kind)

namespace {

// The text must be valid JSON, since a parse error would throw while the rows are being built and
// not inside the test meant to judge them.
ResponseBody jsonBody(const char* text)
{
    return ResponseBody(Json::parse(text));
}

// The runs of spaces, line breaks and the tab are there on purpose: the excerpt has to drop the
// tags and fold each run into one space. The title counts as text too, so an excerpt starts with
// "Bad Gateway" before the heading. The paragraph is filled in by each row through arg().
const QString htmlPage =
    QStringLiteral("<!DOCTYPE html>\n<html><head><title>Bad Gateway</title></head>\n<body>\n"
                   "  <h1>502   Bad Gateway</h1>\n\t<p>%1</p></body></html>");

// JSON with the text `inner` nested in `levels` arrays, inside the text `outer`
// at its "%1", as the bytes of a JSON answer.
QByteArray nestedJson(const char* outer, int levels, const char* inner = "1")
{
    // Opening and closing brackets match in number, so the text is well formed and only its depth
    // can make it unreadable. With 2 levels and the default inner text this gives [[1]].
    const QByteArray nested = QByteArray(levels, '[') + inner + QByteArray(levels, ']');
    // The object levels of the outer text add to the depth: {"data":%1} around 2 arrays is 3
    // levels deep.
    return QByteArray(outer).replace("%1", nested);
}

} // namespace

// QTest runs the private slots and pairs them by name: a slot ending in _data fills a table, and
// the slot without the suffix runs once for each row of it. A new test therefore has to be a
// private slot, and its table must carry exactly the same name plus _data. QCOMPARE, QVERIFY and
// QFAIL return from the slot on failure, so later checks can rely on earlier ones.
class ApiErrorsTest : public QObject
{
    Q_OBJECT

private slots:
    void dataMapCopiesTheObjectInOrder();
    void envelopeReadingFails_data();
    void envelopeReadingFails();
    void nonEnvelopeAnswersGetAnExcerpt_data();
    void nonEnvelopeAnswersGetAnExcerpt();
    void longAnswersAreCutInTheLog();
    void answersNestedTooDeepAreMalformed_data();
    void answersNestedTooDeepAreMalformed();
    void transportFailuresAreClassified_data();
    void transportFailuresAreClassified();
    void classificationsFollowTheCode_data();
    void classificationsFollowTheCode();
    void textFormShowsStatusOrNull();
};

void ApiErrorsTest::dataMapCopiesTheObjectInOrder()
{
    // The keys are deliberately out of alphabetical order. A container that sorted them would dump
    // a, m, z and fail the comparison below.
    const Json data =
        ApiEnvelope::dataMap(jsonBody(R"({"data":{"z":1,"a":2,"m":3},"meta":1})"), 200);
    QCOMPARE(QString::fromStdString(data.dump()), QStringLiteral(R"({"z":1,"a":2,"m":3})"));
    const Json list = ApiEnvelope::dataList(jsonBody(R"({"data":[1,"two"]})"), 200);
    QCOMPARE(list.size(), std::size_t(2));
    // A null member still counts as a present `data`, so the raw reader hands it back. The same
    // body is refused by dataMap, as the first row of the next table expects.
    QVERIFY(ApiEnvelope::_data(jsonBody(R"({"data":null})"), 200).is_null());
}

void ApiErrorsTest::envelopeReadingFails_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<ResponseBody>("body");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");

    // Two kinds of failure are told apart: no `data` member to be found at all, and a `data` of
    // the wrong type for the reader.
    const QString malformed = QStringLiteral("Malformed response: missing `data` envelope.");
    const QString noObject = QStringLiteral("Expected an object in the response `data`.");
    const QString noArray = QStringLiteral("Expected an array in the response `data`.");
    QTest::newRow("null data as a map")
        << "map" << jsonBody(R"({"data":null})") << "unknown" << noObject;
    QTest::newRow("list as a map") << "map" << jsonBody(R"({"data":[]})") << "unknown" << noObject;
    QTest::newRow("map as a list") << "list" << jsonBody(R"({"data":{}})") << "unknown" << noArray;
    QTest::newRow("no data member")
        << "map" << jsonBody(R"({"items":[]})") << "unknown" << malformed;
    // A bare array is no envelope even for the list reader; the array has to sit under `data`.
    QTest::newRow("top-level array") << "list" << jsonBody("[1,2]") << "unknown" << malformed;
    QTest::newRow("text body") << "map" << ResponseBody(QStringLiteral("OK")) << "unknown"
                               << malformed;
    // A default-built body stands for an answer without content and fails like any other body that
    // lacks `data`.
    QTest::newRow("absent body") << "map" << ResponseBody() << "unknown" << malformed;
    QTest::newRow("error envelope")
        << "map" << jsonBody(R"({"error":{"code":"password_required","message":"Enter it."}})")
        << "password_required"
        << "Enter it.";
    // Here `data` is a perfectly good map, so the row passes only if the reader looks for `error`
    // before it returns the data.
    QTest::newRow("error wins over data")
        << "map" << jsonBody(R"({"data":{},"error":{"code":"conflict","message":"Busy."}})")
        << "conflict"
        << "Busy.";
    // Values of the wrong type are replaced, not converted: 42 does not become the code "42", nor
    // 7 the message "7".
    QTest::newRow("numeric error code")
        << "map" << jsonBody(R"({"error":{"code":42,"message":7}})") << "unknown"
        << "Request failed.";
    // A plain string in place of the error object becomes the message, while the code falls back
    // to "unknown".
    QTest::newRow("error as text")
        << "list" << jsonBody(R"({"error":"Quota exceeded."})") << "unknown"
        << "Quota exceeded.";
}

void ApiErrorsTest::envelopeReadingFails()
{
    QFETCH(QString, reader);
    QFETCH(ResponseBody, body);
    QFETCH(QString, code);
    QFETCH(QString, message);

    try {
        // The result is dropped because only the exception matters. The status 422 is passed in so
        // that the check below can see it come out unchanged in the exception.
        reader == QLatin1String("map") ? ApiEnvelope::dataMap(body, 422)
                                       : ApiEnvelope::dataList(body, 422);
        QFAIL("no exception");
    } catch (const ApiException& error) {
        QCOMPARE(error.code(), code);
        QCOMPARE(error.message(), message);
        QCOMPARE(error.status(), std::optional<int>(422));
    }
}

void ApiErrorsTest::nonEnvelopeAnswersGetAnExcerpt_data()
{
    QTest::addColumn<ResponseBody>("body");
    QTest::addColumn<std::optional<int>>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("logged");

    // Title and heading give "Bad Gateway 502 Bad Gateway ", which is 28 characters. The cut at
    // 240 therefore keeps 212 of the 300 x's, and the ellipsis comes on top of the 240.
    const QString longText = QString(300, QLatin1Char('x'));
    QTest::newRow("html page cut to 240")
        << ResponseBody(htmlPage.arg(longText)) << std::optional<int>(502)
        << QStringLiteral("Request failed (502). Body: ") +
               (QStringLiteral("Bad Gateway 502 Bad Gateway ") + longText).left(240) +
               QStringLiteral("…")
        << true;
    QTest::newRow("short html page")
        << ResponseBody(htmlPage.arg(QStringLiteral("Try later."))) << std::optional<int>(502)
        << QStringLiteral("Request failed (502). Body: Bad Gateway 502 Bad Gateway Try later.")
        << true;
    // With no body there is nothing to quote and nothing worth logging, so the message ends after
    // the status. This is the one row that expects an empty log.
    QTest::newRow("empty 500") << ResponseBody() << std::optional<int>(500)
                               << QStringLiteral("Request failed (500).") << false;
    // Valid JSON that has neither envelope member is quoted as compact JSON text.
    QTest::newRow("json without envelope")
        << jsonBody(R"({"ok":true})") << std::optional<int>(400)
        << QStringLiteral(R"(Request failed (400). Body: {"ok":true})") << true;
    // Blank text leaves an empty excerpt, so the "Body:" part is omitted, yet the body does exist
    // and is logged. Without a status the message drops the parentheses too.
    QTest::newRow("no status") << ResponseBody(QStringLiteral("  ")) << std::optional<int>()
                               << QStringLiteral("Request failed.") << true;
}

void ApiErrorsTest::nonEnvelopeAnswersGetAnExcerpt()
{
    QFETCH(ResponseBody, body);
    QFETCH(std::optional<int>, status);
    QFETCH(QString, message);
    QFETCH(bool, logged);

    // The capture has to exist before fromBody runs, as the line is written during that call.
    const LogCapture log;
    const ApiException error = ApiException::fromBody(body, status);
    QCOMPARE(error.code(), QStringLiteral("unknown"));
    QCOMPARE(error.message(), message);
    QCOMPARE(error.status(), status);
    // Both values go through a single arg() call, which fills the markers in one pass; a "%1"
    // inside the body text would be left alone. The log holds the whole body with its tags and
    // white space, unlike the excerpt in the message.
    const QString logLine =
        QStringLiteral("[ApiException] non-envelope response (status: %1):\n%2")
            .arg(status ? QString::number(*status) : QStringLiteral("null"), body.textForm());
    QCOMPARE(log.lines().contains(logLine), logged);
    // The count catches a second or a differently worded line, which the contains check above
    // would let through.
    QCOMPARE(log.lines().size(), logged ? 1 : 0);
}

void ApiErrorsTest::longAnswersAreCutInTheLog()
{
    // Also a page of "<" without any ">": the excerpt must not look ahead from each one.
    const QString page = QString(8 * 1024 * 1024, u'<') + QStringLiteral("tail");
    const LogCapture log;
    const ApiException error = ApiException::fromBody(ResponseBody(page), 502);
    // A "<" that is never closed is no tag, so it stays in the excerpt as ordinary text.
    QCOMPARE(error.message(), QStringLiteral("Request failed (502). Body: ") + QString(240, u'<') +
                                  QStringLiteral("…"));
    QCOMPARE(log.lines().size(), 1);
    const QString line = log.lines().first();
    // 4096 kept characters plus the opening words and the closing note come to fewer than 4200, so
    // 5000 leaves some room while ruling out the full page.
    QVERIFY(line.size() < 5000);
    QVERIFY(
        line.startsWith(QStringLiteral("[ApiException] non-envelope response (status: 502):\n") +
                        QString(4096, u'<')));
    // The note gives the length before the cut: 8 * 1024 * 1024 is 8388608, and "tail" adds 4.
    QVERIFY(line.endsWith(QStringLiteral("… (8388612 characters in all)")));
}

void ApiErrorsTest::answersNestedTooDeepAreMalformed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QString malformed = QStringLiteral("Malformed response: missing `data` envelope.");
    QTest::newRow("success, 100 000 levels")
        << nestedJson(R"({"data":%1})", 100000) << 200 << malformed;
    // The enclosing object is a level of its own, so maxJsonDepth arrays inside it make
    // maxJsonDepth + 1 levels, the smallest depth that must be refused.
    QTest::newRow("success, one level too deep")
        << nestedJson(R"({"data":%1})", maxJsonDepth) << 200 << malformed;
    QTest::newRow("error answer, 100 000 levels")
        << nestedJson(R"({"error":%1})", 100000) << 500 << QStringLiteral("Request failed (500).");
    // The depth sits in the message of an otherwise proper error envelope. The code "x" must not
    // survive, because the answer as a whole was not read.
    QTest::newRow("error message nested deep")
        << nestedJson(R"({"error":{"code":"x","message":%1}})", 100000, R"({"a":"b"})") << 500
        << QStringLiteral("Request failed (500).");
    // Two objects and maxJsonDepth - 2 arrays reach the limit exactly. The empty message marks
    // this row as one that has to be read.
    QTest::newRow("at the limit is read")
        << nestedJson(R"({"data":{"a":%1}})", maxJsonDepth - 2) << 200 << QString();
}

void ApiErrorsTest::answersNestedTooDeepAreMalformed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(QString, message);

    const LogCapture log;
    const ResponseBody body = ResponseBody::decode(bytes, "application/json");
    // A refused body is not kept as JSON, so the readers below meet it as a body without an
    // envelope. Decoding itself must not throw, as this call stands outside the try.
    QCOMPARE(body.isJson(), message.isEmpty());
    try {
        // A success answer goes through the envelope reader and any other status through fromBody.
        // The throw in the second branch has no value, so the expression keeps the type of
        // dataMap's result.
        const Json data = status == 200 ? ApiEnvelope::dataMap(body, status)
                                        : throw ApiException::fromBody(body, status);
        QVERIFY(message.isEmpty());
        QCOMPARE(data.size(), std::size_t(1));
    } catch (const ApiException& error) {
        QCOMPARE(error.code(), QStringLiteral("unknown"));
        // Only the start is compared, since an excerpt of the body may follow. The failure text is
        // cut to 80 characters to keep the test output readable.
        QVERIFY2(error.message().startsWith(message), qPrintable(error.message().left(80)));
        QCOMPARE(error.status(), std::optional<int>(status));
    }
}

void ApiErrorsTest::transportFailuresAreClassified_data()
{
    using Kind = TransportFailure::Kind;
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QNetworkReply::NetworkError>("networkError");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");

    const QString offline = QStringLiteral("No connection available.");
    const QString generic = QStringLiteral("Something went wrong. Please try again.");
    // The three time-outs carry the same Qt error as the cancelled row at the end of the table, so
    // the kind has to decide between "network" and "unknown".
    QTest::newRow("connect time-out")
        << Kind::connectionTimeout << QNetworkReply::OperationCanceledError << "network" << offline;
    QTest::newRow("send time-out")
        << Kind::sendTimeout << QNetworkReply::OperationCanceledError << "network" << offline;
    QTest::newRow("receive time-out")
        << Kind::receiveTimeout << QNetworkReply::OperationCanceledError << "network" << offline;
    QTest::newRow("refused") << Kind::connectionError << QNetworkReply::ConnectionRefusedError
                             << "network" << offline;
    // For an unknown kind the Qt error decides. Of these rows only TimeoutError, from the socket
    // layer, counts as network; the proxy and protocol errors do not.
    QTest::newRow("unknown proxy error")
        << Kind::unknown << QNetworkReply::ProxyTimeoutError << "unknown" << generic;
    QTest::newRow("unknown, socket layer")
        << Kind::unknown << QNetworkReply::TimeoutError << "network" << offline;
    QTest::newRow("unknown protocol error")
        << Kind::unknown << QNetworkReply::ProtocolFailure << "unknown" << generic;
    // Qt numbers the handshake error among the connection errors, but the kind takes precedence,
    // so the user is not told that there is no connection.
    QTest::newRow("bad certificate")
        << Kind::badCertificate << QNetworkReply::SslHandshakeFailedError << "unknown" << generic;
    QTest::newRow("cancelled") << Kind::cancelled << QNetworkReply::OperationCanceledError
                               << "unknown" << generic;
}

void ApiErrorsTest::transportFailuresAreClassified()
{
    QFETCH(TransportFailure::Kind, kind);
    QFETCH(QNetworkReply::NetworkError, networkError);
    QFETCH(QString, code);
    QFETCH(QString, message);

    const TransportFailure failure(kind, HttpRequest{"GET", "/api/v1/tasks"}, std::nullopt,
                                   networkError);
    const ApiException error = ApiException::fromTransport(failure);
    QCOMPARE(error.code(), code);
    QCOMPARE(error.message(), message);
    QCOMPARE(error.status(), std::optional<int>());
    // This check has to come first, because the next line dereferences the cause.
    QVERIFY(error.cause());
    QCOMPARE(error.cause()->kind(), kind);
}

void ApiErrorsTest::classificationsFollowTheCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("network");
    QTest::addColumn<bool>("transient");
    QTest::addColumn<bool>("authFailure");

    // Network is the only code here that sets two flags. The row below shows that an error can be
    // transient without being a network error.
    QTest::newRow("network") << "network" << true << true << false;
    QTest::newRow("keychain") << "local_storage_unavailable" << false << true << false;
    QTest::newRow("expired") << "token_expired" << false << false << true;
    QTest::newRow("invalid token") << "invalid_token" << false << false << true;
    QTest::newRow("credentials") << "invalid_credentials" << false << false << true;
    QTest::newRow("server code") << "password_required" << false << false << false;
    QTest::newRow("unknown") << "unknown" << false << false << false;
}

void ApiErrorsTest::classificationsFollowTheCode()
{
    QFETCH(QString, code);
    QFETCH(bool, network);
    QFETCH(bool, transient);
    QFETCH(bool, authFailure);

    // No status is given, so the flags can come only from the code.
    const ApiException error(code, QStringLiteral("m"));
    QCOMPARE(error.isNetwork(), network);
    QCOMPARE(error.isTransient(), transient);
    QCOMPARE(error.isAuthFailure(), authFailure);
}

void ApiErrorsTest::textFormShowsStatusOrNull()
{
    // The "%1" in the message must come out untouched. Filling the text with chained arg() calls
    // could put the status there and give "Busy 409.".
    QCOMPARE(ApiException(QStringLiteral("conflict"), QStringLiteral("Busy %1."), 409).toString(),
             QStringLiteral(R"(ApiException(code: conflict, message: "Busy %1.", status: 409))"));
    // An exception built without a status prints null in its place.
    QCOMPARE(
        ApiException(QStringLiteral("network"), QStringLiteral("No connection available."))
            .toString(),
        QStringLiteral(
            R"(ApiException(code: network, message: "No connection available.", status: null))"));
}

QTEST_GUILESS_MAIN(ApiErrorsTest)
#include "test_api_errors.moc"
