/*
 * Takes single lines over a local socket on the server side and sends one on the client side.
 * _accept() checks a new connection's user and gives it to a LineConnection, which buffers up to
 * the line break, asks the check, answers, and only then emits the server's lineTaken. That side
 * works by signals and needs a running event loop, while sendLine() uses blocking waits. Both ends
 * apply peerIsThisUser() before a line is read or sent.
 */
#include <QDeadlineTimer>
#include <QDebug>
#include <QLocalSocket>
#include <QTimer>
#include <ketravo/runtime/local_line_server.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ketravo::runtime {

namespace {

constexpr std::chrono::milliseconds connectionLimit = std::chrono::seconds(5);
const QByteArray takenAnswer = QByteArrayLiteral("ok\n");
const QByteArray ignoredAnswer = QByteArrayLiteral("ignored\n");

// Reads the one line a client sends, answers it and closes the connection.
class LineConnection : public QObject
{
public:
    // Takes over the socket and deletes itself when it disconnects. The check and messages are
    // references to the server's members, so the connection is made a child of the server.
    LineConnection(QLocalSocket* socket, qsizetype maximumLineLength,
                   const LocalLineServer::LineCheck& check,
                   const LocalLineServer::Messages& messages, LocalLineServer* server)
        : QObject(server)
        , _socket(socket)
        , _maximumLineLength(maximumLineLength)
        , _check(check)
        , _messages(messages)
        , _server(server)
    {
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, &LineConnection::_read);
        connect(socket, &QLocalSocket::disconnected, this, &QObject::deleteLater);
        // Counted from the accept and not restarted by incoming data. With this as context, the
        // timer does not fire once the connection is deleted.
        QTimer::singleShot(connectionLimit, this, [this] { _drop(); });
    }

private:
    void _read()
    {
        _buffer += _socket->readAll();
        const qsizetype end = _buffer.indexOf('\n');
        // The limit excludes the line break: with a limit of 10, ten bytes and a break pass, while
        // eleven bytes are dropped even before a break arrives, which bounds the buffer.
        if (end > _maximumLineLength || (end < 0 && _buffer.size() > _maximumLineLength)) {
            qCWarning(_messages.log).noquote() << _messages.oversized;
            _drop();
            return;
        }
        if (end < 0) {
            return;
        }
        // A connection gets one answer, so data arriving later must not run this again.
        // disconnectFromServer() still sends the pending answer, which abort() would discard.
        disconnect(_socket, &QLocalSocket::readyRead, this, &LineConnection::_read);
        const QByteArray line = _buffer.left(end);
        const bool taken = _check(line);
        _socket->write(taken ? takenAnswer : ignoredAnswer);
        _socket->disconnectFromServer();
        if (taken) {
            emit _server->lineTaken(line);
        } else {
            qCWarning(_messages.log).noquote() << _messages.ignored;
        }
    }

    void _drop()
    {
        _socket->abort();
        deleteLater();
    }

    QLocalSocket* _socket;
    qsizetype _maximumLineLength;
    const LocalLineServer::LineCheck& _check;
    const LocalLineServer::Messages& _messages;
    LocalLineServer* _server;
    QByteArray _buffer;
};

} // namespace

// Asked on either end: the socket's mode already keeps other users out, and this also
// holds when the socket file sits somewhere with looser permissions.
bool peerIsThisUser(const QLocalSocket& socket)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // A failed query counts as another user.
    if (getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                   &length) != 0) {
        return false;
    }
    return credentials.uid == getuid();
}

LocalLineServer::LocalLineServer(QString name, qsizetype maximumLineLength, LineCheck check,
                                 Messages messages, QObject* parent)
    : QObject(parent)
    , _name(std::move(name))
    , _maximumLineLength(maximumLineLength)
    , _check(std::move(check))
    , _messages(std::move(messages))
{
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_server, &QLocalServer::newConnection, this, &LocalLineServer::_accept);
}

bool LocalLineServer::listen()
{
    // Returning here also keeps removeServer() from deleting the socket file this server is
    // listening on.
    if (_server.isListening()) {
        return true;
    }
    // A socket file left by a process that ended without closing it would make listen()
    // fail; the newest listener owns the name.
    QLocalServer::removeServer(_name);
    if (!_server.listen(_name)) {
        qCWarning(_messages.log).noquote() << _messages.cannotListen << _server.errorString();
        return false;
    }
    return true;
}

void LocalLineServer::close()
{
    _server.close();
}

void LocalLineServer::_accept()
{
    // Several connections may be waiting by the time this runs, so the queue is emptied.
    while (QLocalSocket* socket = _server.nextPendingConnection()) {
        if (!peerIsThisUser(*socket)) {
            qCWarning(_messages.log).noquote() << _messages.refusedUser;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new LineConnection(socket, _maximumLineLength, _check, _messages, this);
    }
}

LineDelivery sendLine(const QByteArray& line, const QString& serverName,
                      std::chrono::milliseconds limit)
{
    // One deadline covers all the waits: with a limit of 1000 ms and 300 ms spent connecting, 700
    // ms remain for the write and the answer.
    const QDeadlineTimer deadline(limit);
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        return LineDelivery::notTaken;
    }
    if (!peerIsThisUser(socket)) {
        socket.abort();
        return LineDelivery::listenerOfAnotherUser;
    }
    socket.write(line + '\n');
    if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) {
        return LineDelivery::notTaken;
    }
    QByteArray answer;
    // The answer may come in pieces, so reading goes on until a line break or until more than the
    // 8 bytes of the "ignored" answer have come. When a wait fails, what has arrived is still
    // judged; "ok" without its break counts as notTaken.
    while (!answer.contains('\n') && answer.size() <= ignoredAnswer.size()) {
        const bool more =
            socket.bytesAvailable() > 0 || socket.waitForReadyRead(int(deadline.remainingTime()));
        answer += socket.readAll();
        if (!more) {
            break;
        }
    }
    return answer.startsWith(takenAnswer) ? LineDelivery::taken : LineDelivery::notTaken;
}

} // namespace ketravo::runtime
