#include "ketravo/runtime/binary_messenger.h"

#include "runtime_log.h"

#include <QDebug>
#include <QPointer>
#include <memory>

namespace ketravo::runtime {

namespace {

// Holds a reply callback while it waits in the event queue. When the messenger goes first
// and the queued call goes with it, the caller is answered "nobody handles it" instead of
// waiting for ever.
std::shared_ptr<BinaryReply> heldUntilAnswered(BinaryReply onReply)
{
    return std::shared_ptr<BinaryReply>(new BinaryReply(std::move(onReply)), [](BinaryReply* held) {
        const BinaryReply unanswered = std::exchange(*held, {});
        delete held;
        if (unanswered) {
            unanswered(std::nullopt);
        }
    });
}

// Wraps the sender's callback so that the reply travels back asynchronously and at most
// once; after the messenger has gone, as "nobody handles it".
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
        if (!onReply) {
            return;
        }
        if (!context) {
            onReply(std::nullopt);
            return;
        }
        QMetaObject::invokeMethod(
            context,
            [held = heldUntilAnswered(onReply), reply = std::move(reply)] {
                std::exchange(*held, {})(reply);
            },
            Qt::QueuedConnection);
    };
}

} // namespace

void MessengerEnd::send(const QString& channel, const QByteArray& message, BinaryReply onReply)
{
    QMetaObject::invokeMethod(
        _context,
        [this, channel, message, held = heldUntilAnswered(std::move(onReply))] {
            _peer->_deliver(channel, message, std::exchange(*held, {}));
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
