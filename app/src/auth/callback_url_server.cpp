/*
 * Passes a sign-in callback URL from one process of a user to another over a local socket. The
 * forwarding side connects, sends the URL and a newline, and blocks for the answer; the listening
 * side wraps each accepted socket in a connection object that reads one line, answers "ok" or
 * "ignored", emits the URL when it fits, and closes. Both sides check that the peer runs under the
 * same user id before any URL is read or sent. Connection objects are children of the server and
 * delete themselves once their socket disconnects or is dropped.
 */
#include "auth/callback_url_server.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>
#include <sys/socket.h>
#include <unistd.h>

namespace ketravo {

namespace {

constexpr qsizetype maximumLineLength = 8 * 1024;
// Counted from the moment of accepting, not from the last byte, so a client that trickles data is
// cut off as well.
constexpr std::chrono::milliseconds connectionLimit = std::chrono::seconds(5);
const QByteArray acceptedAnswer = QByteArrayLiteral("ok\n");
const QByteArray ignoredAnswer = QByteArrayLiteral("ignored\n");

// Looks only at the scheme, which QUrl lowercases while parsing; host, path and query are left to
// whoever receives the URL.
bool isCallbackUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == u"ketravo";
}

// Asked on either end: the server's socket mode already keeps other users out,
// and this also holds when the socket file sits somewhere with looser
// permissions; the forwarding side asks it of the listener, since in a shared
// directory another user may have taken the name first.
bool peerIsThisUser(const QLocalSocket& socket)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel fills in these credentials, so the peer cannot choose them; a failed query counts
    // as a foreign user.
    if (getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                   &length) != 0) {
        return false;
    }
    return credentials.uid == getuid();
}

// Reads the one line a client sends, answers it and closes the connection.
class CallbackConnection : public QObject
{
public:
    CallbackConnection(QLocalSocket* socket, CallbackUrlServer* server)
        : QObject(server)
        , _socket(socket)
        , _server(server)
    {
        // nextPendingConnection() hands out a socket owned by the QLocalServer; taking it over
        // here makes it go away together with this object.
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, &CallbackConnection::_read);
        connect(socket, &QLocalSocket::disconnected, this, &QObject::deleteLater);
        // With this object as context, the timer does nothing once the connection has been
        // deleted.
        QTimer::singleShot(connectionLimit, this, [this] { _drop(); });
    }

private:
    void _read()
    {
        // A line may arrive in several pieces, so bytes collect here until a newline shows up.
        _buffer += _socket->readAll();
        const qsizetype end = _buffer.indexOf('\n');
        if (end < 0) {
            // Bounds the memory a client can fill without ever sending a newline.
            if (_buffer.size() > maximumLineLength) {
                qWarning().noquote() << "[WebAuth] dropped an oversized callback message";
                _drop();
            }
            return;
        }
        // A chunk can bring an overlong line and its newline together, for example with the
        // newline at index 9000, and so never meet the check above.
        if (end > maximumLineLength) {
            qWarning().noquote() << "[WebAuth] dropped an oversized callback message";
            _drop();
            return;
        }
        const QString text = QString::fromUtf8(_buffer.left(end)).trimmed();
        // One line per connection: bytes arriving after the newline must not lead to a second
        // answer or a second signal.
        disconnect(_socket, &QLocalSocket::readyRead, this, &CallbackConnection::_read);
        if (!isCallbackUrl(text)) {
            qWarning().noquote() << "[WebAuth] ignored a callback that is not a ketravo:// URL";
            _socket->write(ignoredAnswer);
        } else {
            // The answer is queued before the signal runs its slots; "ok" therefore means the URL
            // was taken, not that the sign-in succeeded.
            _socket->write(acceptedAnswer);
            emit _server->callbackReceived(QUrl(text, QUrl::StrictMode));
        }
        // Closes only after the queued answer has been written, unlike abort(), which would
        // discard it.
        _socket->disconnectFromServer();
    }

    void _drop()
    {
        _socket->abort();
        deleteLater();
    }

    QLocalSocket* _socket;
    CallbackUrlServer* _server;
    QByteArray _buffer;
};

} // namespace

// Listener and forwarder must arrive at the same name, so a change to these rules has to reach
// both.
QString CallbackUrlServer::defaultName()
{
    // Without the variable (a session started by su, say) the user's directory
    // under /run/user usually exists all the same.
    QString runtimeDirectory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtimeDirectory.isEmpty()) {
        runtimeDirectory = QStringLiteral("/run/user/%1").arg(getuid());
    }
    const QFileInfo runtime(runtimeDirectory);
    // The variable can be inherited from another user's session, hence the owner check as well as
    // the existence check.
    if (runtime.isDir() && runtime.ownerId() == getuid()) {
        return QDir(runtimeDirectory).filePath(QStringLiteral("ketravo-oauth-callback"));
    }
    // A bare name ends up in the shared temporary directory, where the user id keeps the names of
    // different users apart.
    return QStringLiteral("ketravo-oauth-callback-%1").arg(getuid());
}

CallbackUrlServer::CallbackUrlServer(QString name, QObject* parent)
    : QObject(parent)
    , _name(std::move(name))
{
    // Has to be set before listen(), which creates the socket file with these permissions.
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_server, &QLocalServer::newConnection, this, &CallbackUrlServer::_accept);
}

bool CallbackUrlServer::listen()
{
    // Besides making repeated calls harmless, this keeps removeServer() below from deleting the
    // socket file this object is using.
    if (_server.isListening()) {
        return true;
    }
    // A socket file left by an instance that ended without closing it would
    // make listen() fail; the newest sign-in owns the name.
    QLocalServer::removeServer(_name);
    if (!_server.listen(_name)) {
        qWarning().noquote() << "[WebAuth] cannot listen for the sign-in callback:"
                             << _server.errorString();
        return false;
    }
    return true;
}

void CallbackUrlServer::close()
{
    _server.close();
}

void CallbackUrlServer::_accept()
{
    // Several clients may be queued by the time this slot runs, so it empties the queue.
    while (QLocalSocket* socket = _server.nextPendingConnection()) {
        if (!peerIsThisUser(*socket)) {
            qWarning().noquote() << "[WebAuth] refused a callback connection from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new CallbackConnection(socket, this);
    }
}

// Blocks the calling thread. The limit is one budget for all steps: with 2000 ms, a connect that
// takes 300 ms leaves 1700 ms for writing and reading together.
bool forwardCallbackUrl(const QString& url, const QString& serverName,
                        std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        return false;
    }
    if (!peerIsThisUser(socket)) {
        qWarning().noquote()
            << "[WebAuth] refused to hand the callback to a socket of another user";
        socket.abort();
        return false;
    }
    socket.write(url.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) {
        return false;
    }
    QByteArray answer;
    // The size bound is 3 * 4 = 12 bytes, enough for the 8 bytes of "ignored\n", and ends the loop
    // for a peer that sends other data without a newline.
    while (!answer.contains('\n') && answer.size() <= acceptedAnswer.size() * 4) {
        const bool more =
            socket.bytesAvailable() > 0 || socket.waitForReadyRead(int(deadline.remainingTime()));
        // Read even after a failed wait, so that bytes delivered just before the peer closed still
        // count.
        answer += socket.readAll();
        if (!more) {
            break;
        }
    }
    return answer.startsWith(acceptedAnswer);
}

// Nothing means the arguments are not a callback; otherwise 0 when a listener accepted the URL and
// 1 when none did. The URL must be the sole argument after the program name.
std::optional<int> forwardCallbackArgument(const QStringList& arguments, const QString& serverName)
{
    if (arguments.size() != 2 || !arguments.at(1).startsWith(QStringLiteral("ketravo://"))) {
        return std::nullopt;
    }
    if (forwardCallbackUrl(arguments.at(1), serverName)) {
        return 0;
    }
    qWarning().noquote() << "[WebAuth] no sign-in is waiting for this callback";
    return 1;
}

} // namespace ketravo
