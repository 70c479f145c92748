#include "ketravo/runtime/binary_messenger.h"

#include "runtime_log.h"

#include <QDebug>
#include <QPointer>
#include <memory>

namespace ketravo::runtime {

namespace {

// Wraps the sender's callback so that the reply travels back asynchronously, at most
// once, and only while the messenger still exists.
BinaryReply makeOneShotReply(QObject* context, BinaryReply onReply, QString channel)
{
    auto replied = std::make_shared<bool>(false);
    return [context = QPointer<QObject>(context), onReply = std::move(onReply), replied,
            channel = std::move(channel)](std::optional<QByteArray> reply) {
        if (*replied) {
            qCWarning(messengerLog).noquote()
                << "[Messenger] second reply on" << channel << "ignored";
            return;
        }
        *replied = true;
        if (!context || !onReply) {
            return;
        }
        QMetaObject::invokeMethod(
            context, [onReply, reply = std::move(reply)] { onReply(reply); }, Qt::QueuedConnection);
    };
}

} // namespace

void MessengerEnd::send(const QString& channel, const QByteArray& message, BinaryReply onReply)
{
    QMetaObject::invokeMethod(
        _context,
        [this, channel, message, onReply = std::move(onReply)]() mutable {
            _peer->_deliver(channel, message, std::move(onReply));
        },
        Qt::QueuedConnection);
}

void MessengerEnd::_deliver(const QString& channel, const QByteArray& message, BinaryReply onReply)
{
    BinaryReply reply = makeOneShotReply(_context, std::move(onReply), channel);
    const auto handler = _handlers.constFind(channel);
    if (handler == _handlers.cend()) {
        reply(std::nullopt);
        return;
    }
    // A copy: the handler may replace itself while it runs.
    const BinaryMessageHandler run = *handler;
    run(message, std::move(reply));
}

void MessengerEnd::setMessageHandler(const QString& channel, BinaryMessageHandler handler)
{
    if (handler) {
        _handlers.insert(channel, std::move(handler));
    } else {
        _handlers.remove(channel);
    }
}

bool MessengerEnd::hasMessageHandler(const QString& channel) const
{
    return _handlers.contains(channel);
}

BinaryMessenger::BinaryMessenger(QObject* parent)
    : QObject(parent)
    , _hostEnd(this)
    , _appEnd(this)
{
    _hostEnd._peer = &_appEnd;
    _appEnd._peer = &_hostEnd;
}

} // namespace ketravo::runtime
