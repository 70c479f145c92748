#pragma once
// A per-user local socket that takes one line of text per connection, for a process of
// this user to hand something to the running one (a later launch's request, a sign-in
// callback). The client sends one line ended by a line break; the server answers "ok"
// when it took the line and "ignored" otherwise, then closes. Lines longer than the
// limit and connections silent for five seconds are dropped.
//
// Only this user gets through: the socket is created with access for its owner only,
// the server drops any connection whose peer runs as another user, and the sending
// side hands nothing to a listener that runs as another user (in a shared directory
// another user may have taken the name first).

#include <QByteArray>
#include <QLocalServer>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

class QLocalSocket;

namespace ketravo::runtime {

// Whether the process at the other end of a connected socket runs as this user.
bool peerIsThisUser(const QLocalSocket& socket);

class LocalLineServer : public QObject
{
    Q_OBJECT

public:
    // Whether a line (without its line break) is taken; the answer follows from it.
    using LineCheck = std::function<bool(const QByteArray& line)>;

    // The warnings the server logs: the component's category and its lines, each with
    // the component's "[Component] " prefix.
    struct Messages
    {
        const QLoggingCategory& (*log)();
        QString oversized;
        QString ignored;
        QString refusedUser;
        // Followed by the socket's error text.
        QString cannotListen;
    };

    LocalLineServer(QString name, qsizetype maximumLineLength, LineCheck check, Messages messages,
                    QObject* parent = nullptr);

    // Starts listening, taking the name over from a socket file an ended process left
    // behind. False (and logged) when the socket cannot be created.
    bool listen();
    void close();
    bool isListening() const { return _server.isListening(); }
    const QString& name() const { return _name; }

signals:
    // A line the check took, once it has its answer.
    void lineTaken(const QByteArray& line);

private:
    void _accept();

    QString _name;
    qsizetype _maximumLineLength;
    LineCheck _check;
    Messages _messages;
    QLocalServer _server;
};

enum class LineDelivery
{
    taken,
    // Nobody listens, the listener ignored the line or did not answer in time.
    notTaken,
    // The listener runs as another user; it got nothing.
    listenerOfAnotherUser,
};

// Sends `line` to the server under `serverName` and waits at most `limit` for its answer.
// Blocks: meant for a process that hands something over and ends, before any event loop runs.
LineDelivery sendLine(const QByteArray& line, const QString& serverName,
                      std::chrono::milliseconds limit);

} // namespace ketravo::runtime
