#pragma once
// The binary messenger of one UI engine. It has two ends: the host's and the app's.
// A message sent from one end reaches the handler that the other end installed for
// that channel name; its reply comes back to the sender. Delivery is always
// asynchronous, on the event loop of the thread that owns the messenger.
//
// A reply of std::nullopt means nobody handles the channel on the other end (also
// when the messenger is gone by the time the answer comes); a message sent with no
// reply callback (an event, for example) to a channel nobody handles is dropped.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace ketravo::runtime {

using BinaryReply = std::function<void(std::optional<QByteArray> reply)>;
using BinaryMessageHandler = std::function<void(const QByteArray& message, BinaryReply reply)>;

class MessengerEnd
{
public:
    // Sends `message` on `channel` to the other end.
    void send(const QString& channel, const QByteArray& message, BinaryReply onReply = {});

    // Installs (or, with an empty handler, removes) the handler of `channel` on this end.
    void setMessageHandler(const QString& channel, BinaryMessageHandler handler);
    bool hasMessageHandler(const QString& channel) const;

private:
    friend class BinaryMessenger;
    MessengerEnd(QObject* context)
        : _context(context)
    {}

    void _deliver(const QString& channel, const QByteArray& message, BinaryReply onReply);

    QObject* _context;
    MessengerEnd* _peer = nullptr;
    QHash<QString, BinaryMessageHandler> _handlers;
};

class BinaryMessenger : public QObject
{
    Q_OBJECT
public:
    explicit BinaryMessenger(QObject* parent = nullptr);

    MessengerEnd& hostEnd() { return _hostEnd; }
    MessengerEnd& appEnd() { return _appEnd; }

private:
    MessengerEnd _hostEnd;
    MessengerEnd _appEnd;
};

} // namespace ketravo::runtime
