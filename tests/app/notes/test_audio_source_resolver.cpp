// AudioSourceResolver against the dev server: each answer the server gives for
// a note's audio URL, statuses it does not expect, a redirect without a
// Location and a server that cannot be reached. A playable source is checked
// by fetching it the way the player will, with exactly its headers. Audio URLs
// naming another origin are asked about and played without the bearer token,
// as a stand-in host on loopback sees.

#include "api/api_client.h"
#include "await_task.h"
#include "dev_server_process.h"
#include "log_capture.h"
#include "memory_token_store.h"
#include "notes/audio_source_resolver.h"
#include "notes/notes_api.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::DevServerProcess;
using ketravo::test::LogCapture;
using ketravo::test::MemoryTokenStore;

namespace {

struct Fetched
{
    // Stays 0 when no HTTP answer came at all, since the missing attribute converts to 0.
    int status = 0;
    QByteArray body;
};

// A GET the way the audio player makes it: the source's headers and nothing else.
Fetched fetch(const ResolvedAudioSource& source)
{
    QNetworkAccessManager network;
    QNetworkRequest request(source.uri);
    // A source that answers with another redirect then shows up as its 3xx status and fails the
    // check for 200, where following it would hide the mistake.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    for (auto header = source.headers.cbegin(); header != source.headers.cend(); ++header) {
        request.setRawHeader(header.key(), header.value());
    }
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The signal is connected before the loop starts, and the reply finishes from within the loop,
    // so the wait cannot miss it. After that the whole body is there to read.
    loop.exec();
    Fetched fetched{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                    reply->readAll()};
    reply->deleteLater();
    return fetched;
}

// Another origin on loopback: answers every request with `answer` and keeps
// the request heads it got.
class OtherOrigin
{
public:
    explicit OtherOrigin(QByteArray answer)
        : _answer(std::move(answer))
    {
        // With no port given the system picks a free one, and origin() reports it. Runs side by
        // side do not collide.
        if (!_server.listen(QHostAddress::LocalHost)) {
            qFatal("cannot listen on loopback");
        }
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            // Takes all waiting connections, as several may have come in by the time this runs.
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { _read(socket); });
            }
        });
    }

    // Has no slash at the end, so a path starting with "/" can be appended as it is.
    QString origin() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort());
    }
    const QList<QByteArray>& requests() const { return _requests; }

private:
    void _read(QTcpSocket* socket)
    {
        // A request head may arrive in pieces, so the bytes are collected per socket. If "HEAD
        // /rec" comes first, there is no blank line yet and the method returns until more arrives.
        QByteArray& buffer = _buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        // Cut before the blank line: what is kept is the request line and the headers.
        _requests << buffer.left(end);
        socket->write(_answer);
        // Closes only after the answer still waiting in the socket has been sent.
        socket->disconnectFromHost();
    }

    QTcpServer _server;
    QByteArray _answer;
    QMap<QTcpSocket*, QByteArray> _buffers;
    QList<QByteArray> _requests;
};

// Turns the expected failure into a value to check. An exception of another type passes through,
// and a resolve that succeeds throws as well, so neither can be taken for the failure.
AudioPlaybackException failureOf(AudioSourceResolver& resolver, const QString& audioUrl)
{
    try {
        awaitTask(resolver.resolve(audioUrl));
    } catch (const AudioPlaybackException& error) {
        return error;
    }
    throw std::runtime_error("the audio source was resolved");
}

} // namespace

class TestAudioSourceResolver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void playableAnswersGiveAFetchableSource_data();
    void playableAnswersGiveAFetchableSource();
    void unplayableAnswersFail_data();
    void unplayableAnswersFail();
    void unreachableServerFailsAsUnknown();
    void absoluteAddressOnTheServerKeepsTheToken();
    void otherOriginsNeverGetTheToken_data();
    void otherOriginsNeverGetTheToken();
    void addressesThatAreNotWebAddressesFail();

private:
    QString _uploadRecording();

    // Started once for all tests, like the token below. The objects after them are made anew by
    // init for each test.
    std::optional<DevServerProcess> _server;
    QString _token;
    std::unique_ptr<MemoryTokenStore> _tokens;
    std::unique_ptr<ApiClient> _client;
    std::unique_ptr<HttpNotesApi> _notes;
    std::unique_ptr<AudioSourceResolver> _resolver;
    std::unique_ptr<QTemporaryDir> _files;
    // What the tests upload and compare byte for byte with what the resolved source delivers.
    const QByteArray _audio = QByteArray(4096, 'r');
};

void TestAudioSourceResolver::initTestCase()
{
    _server.emplace();
    // Kept as text because the tests also build the expected header from it and search logs and
    // foreign requests for it.
    _token = _server->demoAccessToken();
}

void TestAudioSourceResolver::init()
{
    _server->control(QStringLiteral("/__test/reset"));
    _tokens = std::make_unique<MemoryTokenStore>();
    _tokens->updateAccessToken(_token, std::nullopt);
    _client = std::make_unique<ApiClient>(
        AppConfig(AppEnvironment::localDev, _server->baseUrl().toString()), *_tokens);
    _notes = std::make_unique<HttpNotesApi>(*_client);
    // Holds references to the client and the token store, so cleanup has to release it before
    // both.
    _resolver = std::make_unique<AudioSourceResolver>(*_client, *_tokens);
    _files = std::make_unique<QTemporaryDir>();
}

void TestAudioSourceResolver::cleanup()
{
    _resolver.reset();
    _notes.reset();
    _client.reset();
    _tokens.reset();
    _files.reset();
}

// A voice note with a recording on the server; its audio URL.
QString TestAudioSourceResolver::_uploadRecording()
{
    VoiceNoteCreate create;
    create.noteType = QStringLiteral("voice");
    const VoiceNote note = awaitTask(_notes->create(create));
    const QString path = _files->filePath(QStringLiteral("recording.m4a"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(_audio) != _audio.size()) {
        // Ends the whole run, because Qt Test's checks leave with a plain return, which does not
        // fit a method that returns a QString.
        qFatal("cannot write the recording");
    }
    // Without closing, part of the bytes could still be in the buffer when the upload reads the
    // file.
    file.close();
    awaitTask(_notes->uploadAudio(note.uid, path, false));
    // Asked for anew because the note returned by create had no recording yet. The URL is a path
    // on the server, which is why callers put the base URL in front where they need a full
    // address.
    return *awaitTask(_notes->getDetail(note.uid)).audioUrl;
}

void TestAudioSourceResolver::playableAnswersGiveAFetchableSource_data()
{
    QTest::addColumn<QString>("mode");
    // True when the source should be the API address itself, with the token; false when it should
    // be another address with no headers.
    QTest::addColumn<bool>("fromApi");
    // Storage refuses requests that carry an Authorization header, so a followed
    // redirect (which would take the bearer token along) cannot resolve here.
    QTest::newRow("signed storage link") << "redirect" << false;
    QTest::newRow("streamed by the server") << "stream" << true;
}

void TestAudioSourceResolver::playableAnswersGiveAFetchableSource()
{
    QFETCH(QString, mode);
    QFETCH(bool, fromApi);
    const QString audioUrl = _uploadRecording();
    _server->control(QStringLiteral("/__test/notes/audio-answers"), {{"mode", mode}});
    // Begins before the resolve, so the lines logged by it and by the fetch are searched for the
    // token below.
    const LogCapture log;

    ResolvedAudioSource source;
    try {
        source = awaitTask(_resolver->resolve(audioUrl));
    } catch (const AudioPlaybackException& error) {
        QFAIL(error.what());
    }

    const QUrl apiUrl(_server->baseUrl().toString() + audioUrl);
    if (fromApi) {
        QCOMPARE(source.uri, apiUrl);
        // The extra parentheses keep the comma in the map's type from splitting the macro's
        // arguments.
        QCOMPARE(source.headers,
                 (QMap<QByteArray, QByteArray>{{"Authorization", "Bearer " + _token.toUtf8()}}));
    } else {
        // The link is made by the server and not known here, so the test only asks that it
        // differs. Fetching it below proves that it leads to the recording.
        QVERIFY(source.uri != apiUrl);
        QVERIFY(source.headers.isEmpty());
    }
    const Fetched fetched = fetch(source);
    QCOMPARE(fetched.status, 200);
    QCOMPARE(fetched.body, _audio);
    for (const QString& line : log.lines()) {
        QVERIFY2(!line.contains(_token), qPrintable(line));
    }
}

void TestAudioSourceResolver::unplayableAnswersFail_data()
{
    QTest::addColumn<QString>("mode");
    // 0 means that no fault is set and the server answers by its mode. Any other value is the
    // status forced on the HEAD request.
    QTest::addColumn<int>("faultStatus");
    QTest::addColumn<QString>("kind");
    // {audioUrl} stands for the audio URL.
    QTest::addColumn<QString>("message");
    // arg() returns a new string and fills only %1, so one pattern serves several rows and
    // {audioUrl} stays in place until the test knows the URL.
    const QString badResponse = QStringLiteral(
        "Could not reach the server to resolve audio: bad response on HEAD {audioUrl} (status %1)");
    QTest::newRow("expired link") << "expired" << 0 << "expired"
                                  << "The playback link expired.";
    QTest::newRow("gone") << "gone" << 0 << "gone"
                          << "The recording is no longer available.";
    QTest::newRow("server error") << "redirect" << 500 << "unknown" << badResponse.arg(500);
    QTest::newRow("unauthorized") << "redirect" << 401 << "unknown" << badResponse.arg(401);
    // A success status is not enough: only 200 counts as a stream to play, so 204 is reported as a
    // bad response.
    QTest::newRow("success other than 200") << "stream" << 204 << "unknown" << badResponse.arg(204);
    // The forced 302 carries no Location header, so there is no address the source could point to.
    QTest::newRow("redirect without location") << "redirect" << 302 << "unknown"
                                               << "Server redirected with no Location header.";
}

void TestAudioSourceResolver::unplayableAnswersFail()
{
    QFETCH(QString, mode);
    QFETCH(int, faultStatus);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QString audioUrl = _uploadRecording();
    _server->control(QStringLiteral("/__test/notes/audio-answers"), {{"mode", mode}});
    if (faultStatus != 0) {
        // Set after the upload and limited to HEAD on this one URL, so preparing the note is not
        // disturbed.
        _server->control(QStringLiteral("/__test/faults"),
                         {{"method", "HEAD"}, {"path_prefix", audioUrl}, {"status", faultStatus}});
    }

    const AudioPlaybackException error = failureOf(*_resolver, audioUrl);

    message.replace(QStringLiteral("{audioUrl}"), audioUrl);
    QCOMPARE(kindName(error.kind()), kind);
    QCOMPARE(error.message(), message);
    // Giving both values to one arg() call fills them in a single pass, so a percent sign inside
    // the message is not taken for a placeholder.
    QCOMPARE(QString::fromUtf8(error.what()),
             QStringLiteral("AudioPlaybackException(%1): %2").arg(kind, message));
}

void TestAudioSourceResolver::unreachableServerFailsAsUnknown()
{
    QTcpServer closed;
    // Listening and closing again yields a port that was free a moment ago and that nobody answers
    // on, so the connection is refused at once.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    ApiClient client(AppConfig(AppEnvironment::localDev, origin), *_tokens);
    AudioSourceResolver resolver(client, *_tokens);

    const QString audioUrl = QStringLiteral("/api/v1/user-notes/n1/audio");
    const AudioPlaybackException error = failureOf(resolver, audioUrl);

    QCOMPARE(error.kind(), AudioPlaybackFailureKind::unknown);
    const QString expected = QStringLiteral("Could not reach the server to resolve audio: "
                                            "connection error on HEAD ") +
                             audioUrl + QStringLiteral(": ");
    // Only the beginning is compared, as the reason after the last colon is the network layer's
    // own text.
    QVERIFY2(error.message().startsWith(expected), qPrintable(error.message()));
}

void TestAudioSourceResolver::absoluteAddressOnTheServerKeepsTheToken()
{
    // The same recording, named by its full address. Its origin is the API's own, so the token is
    // still sent, unlike in the tests below with another origin.
    const QString audioUrl = _server->baseUrl().toString() + _uploadRecording();
    _server->control(QStringLiteral("/__test/notes/audio-answers"), {{"mode", "stream"}});

    const ResolvedAudioSource source = awaitTask(_resolver->resolve(audioUrl));

    QCOMPARE(source.uri, QUrl(audioUrl));
    QCOMPARE(source.headers,
             (QMap<QByteArray, QByteArray>{{"Authorization", "Bearer " + _token.toUtf8()}}));
    QCOMPARE(fetch(source).body, _audio);
}

void TestAudioSourceResolver::otherOriginsNeverGetTheToken_data()
{
    QTest::addColumn<QByteArray>("answer");
    // {origin} stands for the other origin, {host} for it without the scheme.
    QTest::addColumn<QString>("audioUrl");
    QTest::addColumn<QString>("expected");
    const QByteArray streamed = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const QByteArray relativeRedirect = "HTTP/1.1 302 Found\r\nLocation: /signed/a.m4a?s=1\r\n"
                                        "Content-Length: 0\r\nConnection: close\r\n\r\n";
    QTest::newRow("absolute address") << streamed << "{origin}/rec/a.m4a"
                                      << "{origin}/rec/a.m4a";
    // The address has no scheme of its own and takes that of the API, http, so the expected result
    // is the full {origin} form.
    QTest::newRow("scheme-relative address") << streamed << "//{host}/rec/a.m4a"
                                             << "{origin}/rec/a.m4a";
    // The Location is a path only and has to be resolved against the address that was asked.
    // Resolved against the API, it would name the dev server instead of the other origin.
    QTest::newRow("relative redirect") << relativeRedirect << "{origin}/rec/a.m4a"
                                       << "{origin}/signed/a.m4a?s=1";
}

void TestAudioSourceResolver::otherOriginsNeverGetTheToken()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, audioUrl);
    QFETCH(QString, expected);
    OtherOrigin other(answer);
    const QString host = other.origin().mid(QStringLiteral("http://").size());
    audioUrl.replace(QStringLiteral("{origin}"), other.origin())
        .replace(QStringLiteral("{host}"), host);
    expected.replace(QStringLiteral("{origin}"), other.origin());

    const ResolvedAudioSource source = awaitTask(_resolver->resolve(audioUrl));

    QCOMPARE(source.uri, QUrl(expected));
    QVERIFY(source.headers.isEmpty());
    // One request even for the redirect row: the resolver asks once and hands over the target
    // without visiting it.
    QCOMPARE(other.requests().size(), 1);
    const QByteArray request = other.requests().front();
    QVERIFY2(request.startsWith("HEAD /rec/a.m4a "), request.constData());
    // Header names ignore case, so the head is lowered before the search. The next check looks for
    // the token itself, in case it travels in some other place.
    QVERIFY2(!request.toLower().contains("authorization"), request.constData());
    QVERIFY2(!request.contains(_token.toUtf8()), request.constData());
}

void TestAudioSourceResolver::addressesThatAreNotWebAddressesFail()
{
    for (const QString audioUrl :
         {QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://127.0.0.1/rec.m4a")}) {
        // Neither scheme is http or https, so the message names the address as the problem, not a
        // connection or a status.
        const AudioPlaybackException error = failureOf(*_resolver, audioUrl);
        QCOMPARE(error.kind(), AudioPlaybackFailureKind::unknown);
        QCOMPARE(error.message(),
                 QStringLiteral("Could not reach the server to resolve audio: not a web address"));
    }
}

// An event loop is enough here, for the network and the sockets; no GUI is started.
QTEST_GUILESS_MAIN(TestAudioSourceResolver)

#include "test_audio_source_resolver.moc"
