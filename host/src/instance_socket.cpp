#include "instance_socket.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>
#include <sys/socket.h>
#include <unistd.h>

namespace ketravo::host {

namespace {

constexpr qsizetype maximumLineLength = 256;
constexpr std::chrono::milliseconds connectionLimit = std::chrono::seconds(5);
const QByteArray acceptedAnswer = QByteArrayLiteral("ok\n");
const QByteArray ignoredAnswer = QByteArrayLiteral("ignored\n");

QByteArray requestLine(InstanceRequest request)
{
    switch (request) {
    case InstanceRequest::showMainWindow:
        return QByteArrayLiteral("show-main-window");
    case InstanceRequest::checkForUpdates:
        return QByteArrayLiteral("check-for-updates");
    }
    return {};
}

std::optional<InstanceRequest> parseRequest(const QByteArray& line)
{
    for (const InstanceRequest request :
         {InstanceRequest::showMainWindow, InstanceRequest::checkForUpdates}) {
        if (line == requestLine(request)) {
            return request;
        }
    }
    return std::nullopt;
}

bool peerIsThisUser(const QLocalSocket& socket)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                   &length) != 0) {
        return false;
    }
    return credentials.uid == getuid();
}

// Reads the one line a client sends, answers it and closes the connection.
class RequestConnection : public QObject
{
public:
    RequestConnection(QLocalSocket* socket, InstanceServer* server)
        : QObject(server)
        , _socket(socket)
        , _server(server)
    {
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, &RequestConnection::_read);
        connect(socket, &QLocalSocket::disconnected, this, &QObject::deleteLater);
        QTimer::singleShot(connectionLimit, this, [this] { _drop(); });
    }

private:
    void _read()
    {
        _buffer += _socket->readAll();
        const qsizetype end = _buffer.indexOf('\n');
        if (end < 0 || end > maximumLineLength) {
            if (end > maximumLineLength || _buffer.size() > maximumLineLength) {
                qWarning().noquote() << "[Host] dropped an oversized instance request";
                _drop();
            }
            return;
        }
        disconnect(_socket, &QLocalSocket::readyRead, this, &RequestConnection::_read);
        const std::optional<InstanceRequest> request = parseRequest(_buffer.left(end).trimmed());
        _socket->write(request ? acceptedAnswer : ignoredAnswer);
        _socket->disconnectFromServer();
        if (request) {
            emit _server->requested(*request);
        } else {
            qWarning().noquote() << "[Host] ignored an unknown instance request";
        }
    }

    void _drop()
    {
        _socket->abort();
        deleteLater();
    }

    QLocalSocket* _socket;
    InstanceServer* _server;
    QByteArray _buffer;
};

} // namespace

QString InstanceServer::defaultName()
{
    const QString runtimeDirectory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDirectory.isEmpty() && QFileInfo(runtimeDirectory).isDir()) {
        return QDir(runtimeDirectory).filePath(QStringLiteral("ketravo-instance"));
    }
    return QStringLiteral("ketravo-instance-%1").arg(getuid());
}

InstanceServer::InstanceServer(QString name, QObject* parent)
    : QObject(parent)
    , _name(std::move(name))
{
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_server, &QLocalServer::newConnection, this, &InstanceServer::_accept);
}

bool InstanceServer::listen()
{
    // Reaching here means no instance answered on the name, so a socket file
    // under it was left by one that ended without closing it.
    QLocalServer::removeServer(_name);
    if (!_server.listen(_name)) {
        qWarning().noquote() << "[Host] cannot listen for later launches:" << _server.errorString();
        return false;
    }
    return true;
}

void InstanceServer::_accept()
{
    while (QLocalSocket* socket = _server.nextPendingConnection()) {
        if (!peerIsThisUser(*socket)) {
            qWarning().noquote() << "[Host] refused an instance request from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new RequestConnection(socket, this);
    }
}

bool forwardToRunningInstance(InstanceRequest request, const QString& serverName,
                              std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        return false;
    }
    socket.write(requestLine(request) + '\n');
    if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) {
        return false;
    }
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() <= ignoredAnswer.size()) {
        const bool more =
            socket.bytesAvailable() > 0 || socket.waitForReadyRead(int(deadline.remainingTime()));
        answer += socket.readAll();
        if (!more) {
            break;
        }
    }
    return answer.startsWith(acceptedAnswer);
}

} // namespace ketravo::host
