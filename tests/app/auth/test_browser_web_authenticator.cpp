// The web sign-in session end to end: a stand-in browser gets the authorisation
// page and sends the provider's ketravo:// redirect back through the callback
// server, as the desktop's scheme handler does; plus what the server accepts,
// cancellation by time limit and by a newer sign-in, and the program-entry
// hand-off.

#include "await_task.h"
#include "log_capture.h"
#include "platform/linux/browser_web_authenticator.h"
#include "platform/linux/callback_url_server.h"
#include "spin_until.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ketravo;
using namespace ketravo::test;
using namespace std::chrono_literals;

namespace {

// An authorisation page whose stand-in browser redirects to `callbacks` in order.
QUrl authorisationPage(const QStringList& callbacks)
{
    QString text = QStringLiteral("https://idp.test/authorize?client=ketravo");
    for (const QString& callback : callbacks) {
        // Each callback is percent-encoded, because its own `&` and `=` would otherwise end the
        // parameter early: "code=c1&state=s" would lose its state.
        text +=
            QStringLiteral("&callback=") + QString::fromLatin1(QUrl::toPercentEncoding(callback));
    }
    // Strict parsing takes the text as it stands and does not repair it quietly.
    return QUrl(text, QUrl::StrictMode);
}

// Sends raw bytes to the callback server from this process, without blocking
// the event loop the server runs on.
class RawClient
{
public:
    explicit RawClient(const QString& serverName) { _socket.connectToServer(serverName); }

    bool send(const QByteArray& bytes)
    {
        // Gives up after two seconds, so a server that does not listen fails the test instead of
        // hanging it.
        if (!_socket.waitForConnected(2000)) {
            return false;
        }
        _socket.write(bytes);
        // flush() returns false when there is nothing left to write, so an empty buffer counts as
        // sent too.
        return _socket.flush() || _socket.bytesToWrite() == 0;
    }

    // The server's one-line answer, or nothing when it closed without one.
    QByteArray answer()
    {
        // Keeps the event loop turning while it waits, since the server has to run on this same
        // thread to answer.
        spinUntil([this] {
            // Ends on a whole line or on a closed connection. In the second case readLine() has
            // nothing to return, and an empty answer stands for "closed without a word".
            return _socket.canReadLine() || _socket.state() == QLocalSocket::UnconnectedState;
        });
        return _socket.readLine();
    }

    bool closedByServer()
    {
        return spinUntil([this] { return _socket.state() == QLocalSocket::UnconnectedState; });
    }

private:
    QLocalSocket _socket;
};

} // namespace

class TestBrowserWebAuthenticator : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A fresh directory for each test holds both the socket and the browser's record, so
        // nothing is left over from the test before.
        _directory = std::make_unique<QTemporaryDir>();
        QVERIFY(_directory->isValid());
    }

    void callbackComesBackWhole_data()
    {
        QTest::addColumn<QString>("callback");
        QTest::addColumn<QString>("code");
        // The encoded `%2B` has to come back as a plus sign: `4/0Ab%2Bx-y_z` decodes to
        // `4/0Ab+x-y_z`.
        QTest::newRow("code and state")
            << QStringLiteral("ketravo://auth/callback?code=4/0Ab%2Bx-y_z&state=s%201")
            << QStringLiteral("4/0Ab+x-y_z");
        // The caller decides what a callback without a code means.
        QTest::newRow("provider refused")
            << QStringLiteral(
                   "ketravo://auth/callback?error=access_denied&error_description=User%20denied")
            << QString();
        // The scheme alone decides whether a callback is taken. Host, path and fragment come back
        // unchanged.
        QTest::newRow("other path, fragment")
            << QStringLiteral("ketravo://elsewhere/x?code=c1#frag") << QStringLiteral("c1");
    }

    void callbackComesBackWhole()
    {
        QFETCH(QString, callback);
        QFETCH(QString, code);
        BrowserWebAuthenticator authenticator(_options());
        const QUrl returned = awaitTask(authenticator.authenticate(authorisationPage({callback})));
        QCOMPARE(returned, QUrl(callback, QUrl::StrictMode));
        // Comparing the encoded text as well catches an escape that was decoded on the way, such
        // as `%2B` turning into a bare plus.
        QCOMPARE(returned.toString(QUrl::FullyEncoded),
                 QUrl(callback).toString(QUrl::FullyEncoded));
        QCOMPARE(QUrlQuery(returned).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded),
                 code);
        // The record starts with the page, followed by one answer for each callback, so two lines
        // are awaited and the first is skipped. The browser may write the second only after the
        // sign-in has returned.
        QCOMPARE(_recordedLines(2).mid(1), QStringList{"ok"});
    }

    void browserGetsThePageAsOneArgument()
    {
        // Shell metacharacters stay inert: the page is an argument, not a command line.
        const QUrl page(QStringLiteral("https://idp.test/authorize?x=a;touch%20pwned&y='q'&z=$(id)"
                                       "&callback=ketravo://auth/callback?code%3D1"));
        BrowserWebAuthenticator authenticator(_options());
        awaitTask(authenticator.authenticate(page));
        // The whole page has to arrive as the first recorded line. value(0) yields an empty text
        // when nothing was recorded, so the check fails instead of reading past the end.
        QCOMPARE(_recordedLines(1).value(0), page.toString(QUrl::FullyEncoded));
    }

    void otherSchemesAreIgnored()
    {
        BrowserWebAuthenticator authenticator(_options());
        const LogCapture log;
        // The first callback is a web address and the second only begins like the app's scheme.
        // The sign-in has to stay waiting through both and end with the third.
        const QUrl returned = awaitTask(authenticator.authenticate(
            authorisationPage({QStringLiteral("https://evil.test/steal?code=x"),
                               QStringLiteral("ketravo-evil://x?code=y"),
                               QStringLiteral("ketravo://auth/callback?code=good")})));
        QCOMPARE(returned, QUrl(QStringLiteral("ketravo://auth/callback?code=good")));
        // Four lines are the page and three answers, in the order the callbacks were sent.
        QCOMPARE(_recordedLines(4).mid(1), (QStringList{"refused", "refused", "ok"}));
        QVERIFY(log.contains(QStringLiteral("[WebAuth] ignored a callback")));
    }

    void timeLimitCancels()
    {
        BrowserWebAuthenticator::Options options = _options();
        // The page names no callback, so only this short limit can end the wait.
        options.timeLimit = 300ms;
        BrowserWebAuthenticator authenticator(options);
        const LogCapture log;
        QVERIFY_THROWS_EXCEPTION(OAuthCancelled,
                                 awaitTask(authenticator.authenticate(authorisationPage({}))));
        QVERIFY(log.contains(QStringLiteral("[WebAuth] sign-in cancelled: ")));
        // Nobody waits any more, so a late callback has nowhere to go.
        QVERIFY(!forwardCallbackUrl(QStringLiteral("ketravo://auth/callback?code=late"),
                                    _serverName(), 2s));
    }

    void newSignInReplacesTheWaitingOne()
    {
        BrowserWebAuthenticator authenticator(_options());
        // Neither page names a callback, so the first sign-in is still waiting when the second
        // begins and can only end by being replaced.
        auto first = authenticator.authenticate(authorisationPage({}));
        auto second = authenticator.authenticate(authorisationPage({}));
        QVERIFY_THROWS_EXCEPTION(OAuthCancelled, awaitTask(std::move(first)));

        // The callback goes to the same socket name that the first sign-in used, so that name has
        // to belong to the second one by now.
        RawClient client(_serverName());
        QVERIFY(client.send("ketravo://auth/callback?code=second\n"));
        QCOMPARE(awaitTask(std::move(second)),
                 QUrl(QStringLiteral("ketravo://auth/callback?code=second")));
        QCOMPARE(client.answer(), QByteArray("ok\n"));
    }

    void authenticatorGoingAwayCancels()
    {
        auto authenticator = std::make_unique<BrowserWebAuthenticator>(_options());
        auto waiting = authenticator->authenticate(authorisationPage({}));
        // Destroyed while its coroutine is suspended: the waiting caller has to get the
        // cancellation and must not be left hanging.
        authenticator.reset();
        QVERIFY_THROWS_EXCEPTION(OAuthCancelled, awaitTask(std::move(waiting)));
    }

    void unusablePagesOrBrowserCancel_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("browser");
        // Only web pages may reach the browser. A local file, a script or the app's own scheme is
        // turned away beforehand.
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << QString();
        QTest::newRow("app scheme")
            << QStringLiteral("ketravo://auth/callback?code=1") << QString();
        QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("browser missing") << QStringLiteral("https://idp.test/authorize")
                                         << QStringLiteral("/nonexistent/ketravo-test-browser");
    }

    void unusablePagesOrBrowserCancel()
    {
        QFETCH(QString, page);
        QFETCH(QString, browser);
        BrowserWebAuthenticator::Options options = _options();
        if (!browser.isEmpty()) {
            options.browserCommand = {browser};
        }
        BrowserWebAuthenticator authenticator(options);
        // Five seconds is well below the 20-second limit of the sign-in, so the cancellation has
        // to come from the refusal itself and not from running out of time.
        QVERIFY_THROWS_EXCEPTION(OAuthCancelled,
                                 awaitTask(authenticator.authenticate(QUrl(page)), 5s));
        QVERIFY(!QFile::exists(_recordPath()));
    }

    void serverAnswers_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("received");
        QTest::newRow("callback") << QByteArray("ketravo://auth/callback?code=1\n")
                                  << QByteArray("ok\n")
                                  << QStringLiteral("ketravo://auth/callback?code=1");
        // The carriage return before the newline is dropped and does not become part of the URL.
        QTest::newRow("callback, CRLF")
            << QByteArray("ketravo://auth/callback?code=1\r\n") << QByteArray("ok\n")
            << QStringLiteral("ketravo://auth/callback?code=1");
        QTest::newRow("web page") << QByteArray("https://evil.test/?code=1\n")
                                  << QByteArray("ignored\n") << QString();
        // The scheme has to match as a whole: "ketravox" starts with the right letters and is
        // still ignored.
        QTest::newRow("scheme only as a prefix") << QByteArray("ketravox://auth/callback?code=1\n")
                                                 << QByteArray("ignored\n") << QString();
        QTest::newRow("not a URL")
            << QByteArray("ketravo://auth/call back\n") << QByteArray("ignored\n") << QString();
        // The length is given because the bytes contain a zero, where a plain C string would end.
        QTest::newRow("binary") << QByteArray("\xff\xfe\x00\x01\n", 5) << QByteArray("ignored\n")
                                << QString();
        // No newline ever comes, so the server has to stop at its size limit instead of collecting
        // bytes for ever. It closes without an answer.
        QTest::newRow("oversized") << QByteArray(9000, 'a') << QByteArray() << QString();
        // A complete line with the right scheme is cut off as well when it is too long; it gets no
        // answer and is not reported.
        QTest::newRow("oversized line")
            << QByteArray("ketravo://x?code=" + QByteArray(9000, 'a') + "\n") << QByteArray()
            << QString();
    }

    void serverAnswers()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, answer);
        QFETCH(QString, received);
        CallbackUrlServer server(_serverName());
        QVERIFY(server.listen());
        QSignalSpy callbacks(&server, &CallbackUrlServer::callbackReceived);
        RawClient client(_serverName());
        QVERIFY(client.send(message));
        QCOMPARE(client.answer(), answer);
        // The server closes the connection after each message, whether it took it or not.
        QVERIFY(client.closedByServer());
        // An ignored or oversized message must not reach the signal at all.
        QCOMPARE(callbacks.size(), received.isEmpty() ? 0 : 1);
        if (!received.isEmpty()) {
            QCOMPARE(callbacks.at(0).at(0).toUrl(), QUrl(received));
        }
    }

    void serverTakesOverAStaleSocketFile()
    {
        // A plain file at the socket's path plays the leftover of a process that ended without
        // tidying up.
        QFile stale(_serverName());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        CallbackUrlServer server(_serverName());
        QVERIFY(server.listen());
        // No one but the owner may read or write the socket file; on Linux, connecting to a socket
        // needs write permission on it.
        QVERIFY((QFile::permissions(_serverName()) & (QFile::ReadGroup | QFile::WriteGroup |
                                                      QFile::ReadOther | QFile::WriteOther)) == 0);
    }

    // Another user who takes the socket name first must not receive the code.
    // Listening as another user needs root: the listener's credentials are the
    // effective ids at listen().
    void forwardingSendsNothingToAListenerOfAnotherUser()
    {
        if (geteuid() != 0) {
            QSKIP("needs root to listen as another user");
        }
        const QByteArray path = QFile::encodeName(_serverName());
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        // Zeroing the struct also provides the zero that ends the path, since the copy below takes
        // only the path's own bytes.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const uid_t nobody = 65534;
        // Only the effective id changes, and only around listen(). The process can therefore
        // return to root on the next line but one.
        QCOMPARE(::seteuid(nobody), 0);
        // The result is kept and checked only after root is restored, so a failing check cannot
        // leave the remaining tests running as the other user.
        const int listening = ::listen(listener, 1);
        QCOMPARE(::seteuid(0), 0);
        QCOMPARE(listening, 0);
        const LogCapture log;

        QVERIFY(!forwardCallbackUrl(QStringLiteral("ketravo://auth/callback?code=secret"),
                                    _serverName(), 2s));

        // The forwarder connected and went away without a byte.
        const int connection = ::accept(listener, nullptr, nullptr);
        // The kernel queued the connection when the forwarder made it, so it can be accepted even
        // after the forwarder has left.
        QVERIFY(connection >= 0);
        char received[256];
        // Zero bytes means end of stream: the other side closed without sending anything.
        QCOMPARE(::read(connection, received, sizeof received), ssize_t(0));
        ::close(connection);
        ::close(listener);
        QVERIFY(log.contains(QStringLiteral("[WebAuth] refused to hand the callback")));
    }

    void forwardCallbackArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::optional<int>>("status");
        // An empty status says that the arguments are not a callback to hand over.
        QTest::newRow("no argument") << QStringList{"ketravo"} << std::optional<int>();
        QTest::newRow("an option") << QStringList{"ketravo", "--help"} << std::optional<int>();
        QTest::newRow("a web page")
            << QStringList{"ketravo", "https://idp.test/?code=1"} << std::optional<int>();
        // The callback has to be the only argument; with another one behind it the command line is
        // not treated as a hand-off.
        QTest::newRow("two arguments")
            << QStringList{"ketravo", "ketravo://auth/callback?code=1", "x"}
            << std::optional<int>();
        // Nothing listens in the fresh directory, so the hand-off is tried and fails, which gives
        // status 1.
        QTest::newRow("callback, nobody waiting")
            << QStringList{"ketravo", "ketravo://auth/callback?code=1"} << std::optional<int>(1);
    }

    void forwardCallbackArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(std::optional<int>, status);
        QCOMPARE(ketravo::forwardCallbackArgument(arguments, _serverName()), status);
    }

private:
    QString _serverName() const { return _directory->filePath(QStringLiteral("callback.sock")); }
    QString _recordPath() const { return _directory->filePath(QStringLiteral("browser.log")); }

    BrowserWebAuthenticator::Options _options() const
    {
        BrowserWebAuthenticator::Options options;
        options.browserCommand = {QStringLiteral(KETRAVO_FAKE_BROWSER_PATH), _serverName(),
                                  _recordPath()};
        options.serverName = _serverName();
        // Long enough that no test meets it by accident; the test of the limit sets its own.
        options.timeLimit = 20s;
        return options;
    }

    // What the stand-in browser wrote, once it has written at least `count` lines.
    QStringList _recordedLines(qsizetype count) const
    {
        QStringList lines;
        // Reads the whole file again on each round, because the browser is another process and
        // writes at its own pace. The file may not exist at first.
        spinUntil([&] {
            QFile record(_recordPath());
            if (!record.open(QIODevice::ReadOnly)) {
                return false;
            }
            lines = QString::fromUtf8(record.readAll()).split(u'\n', Qt::SkipEmptyParts);
            return lines.size() >= count;
        });
        // If the wait gives up, the lines read so far are returned, so the caller's comparison
        // fails and shows them.
        return lines;
    }

    std::unique_ptr<QTemporaryDir> _directory;
};

QTEST_GUILESS_MAIN(TestBrowserWebAuthenticator)
#include "test_browser_web_authenticator.moc"
