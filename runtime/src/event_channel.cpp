/*
 * Carries a stream of events over one channel name, with method calls one way and reply envelopes
 * the other. listen() installs the app's message handler and then sends "listen"; the host's
 * handler makes a fresh State and hands onListen a sink on it. An event travels as an encoded
 * MethodReply, and an empty message ends the stream. A shared flag on either side, active for
 * sinks and alive for subscriptions, silences what comes late. Both sides keep plain pointers to
 * their MessengerEnd, which must outlive them.
 */
#include "ketravo/runtime/event_channel.h"

#include "ketravo/runtime/method_channel.h"
#include "runtime_log.h"

#include <QDebug>

namespace ketravo::runtime {

// Shared by the copies of one listener's sink and the stream handler, so clearing active silences
// them all at once.
struct EventSink::State
{
    MessengerEnd* messenger;
    QString channel;
    bool active = true;
};

void EventSink::success(const QVariant& event) const
{
    if (isActive()) {
        _state->messenger->send(_state->channel,
                                StandardMethodCodec::encodeReply(MethodReply::success(event)));
    }
}

void EventSink::error(const QString& code, const QString& message, const QVariant& details) const
{
    if (isActive()) {
        _state->messenger->send(_state->channel, StandardMethodCodec::encodeReply(
                                                     MethodReply::error(code, message, details)));
    }
}

void EventSink::endOfStream() const
{
    if (isActive()) {
        // An empty message decodes as notImplemented, which the app end takes as the end of the
        // stream. Clearing active then makes later pushes and a second endOfStream() do nothing.
        _state->messenger->send(_state->channel, QByteArray());
        _state->active = false;
    }
}

bool EventSink::isActive() const
{
    return _state && _state->active;
}

EventChannel::EventChannel(MessengerEnd& messenger, QString name)
    : _messenger(&messenger)
    , _name(std::move(name))
{}

void EventChannel::setStreamHandler(StreamHandler handler)
{
    MethodChannel methods(*_messenger, _name);
    if (!handler.onListen) {
        methods.setMethodCallHandler({});
        return;
    }
    auto stream = std::make_shared<StreamHandler>(std::move(handler));
    // The extra level of indirection lets copies of the handler share one slot, which a new
    // "listen" points at a new State.
    auto current = std::make_shared<std::shared_ptr<EventSink::State>>();
    methods.setMethodCallHandler([stream, current, messenger = _messenger,
                                  channel = _name](MethodCall call) -> QCoro::Task<QVariant> {
        if (call.method == QLatin1String("listen")) {
            // A second listen replaces the first listener, as a cancel would.
            if (*current && (*current)->active) {
                (*current)->active = false;
                // Called with a null value because the replaced listener sent no cancel arguments.
                // Two listens in a row thus give onListen, onCancel, onListen.
                if (stream->onCancel) {
                    stream->onCancel(QVariant());
                }
            }
            *current = std::make_shared<EventSink::State>(EventSink::State{messenger, channel});
            // The slot is filled first, so the sink already works inside onListen. On a refusal it
            // is switched off again, and the thrown error becomes the answer to "listen".
            if (auto refusal = stream->onListen(call.arguments, EventSink(*current))) {
                (*current)->active = false;
                throw *refusal;
            }
            co_return QVariant();
        }
        if (call.method == QLatin1String("cancel")) {
            // Also reached after endOfStream() or a refused listen, since both clear active.
            if (!*current || !(*current)->active) {
                throw PlatformError(QStringLiteral("error"),
                                    QStringLiteral("No active stream to cancel"));
            }
            (*current)->active = false;
            if (stream->onCancel) {
                stream->onCancel(call.arguments);
            }
            co_return QVariant();
        }
        throw NotImplementedError(channel, call.method);
    });
}

namespace {

// Parameters are taken by value because the coroutine runs on after listen() has returned. An
// error that comes after a cancel is not reported, as alive is false by then.
QCoro::Task<void> sendListen(MessengerEnd* messenger, QString channel, QVariant arguments,
                             std::shared_ptr<bool> alive, EventChannel::ErrorCallback onError)
{
    try {
        co_await MethodChannel(*messenger, channel)
            .invokeMethod(QStringLiteral("listen"), arguments);
    } catch (const ChannelError& error) {
        if (*alive && onError) {
            onError(error);
        }
    } catch (const CodecError& error) {
        if (*alive && onError) {
            onError(ChannelError(error.what()));
        }
    }
}

} // namespace

EventSubscription EventChannel::listen(QVariant arguments, EventCallback onEvent,
                                       ErrorCallback onError, DoneCallback onDone)
{
    auto alive = std::make_shared<bool>(true);
    _messenger->setMessageHandler(
        _name,
        [alive, onEvent = std::move(onEvent), onError, onDone = std::move(onDone), channel = _name,
         messenger = _messenger](const QByteArray& message, BinaryReply reply) {
            reply(std::nullopt);
            if (!*alive) {
                return;
            }
            MethodReply event;
            try {
                event = StandardMethodCodec::decodeReply(message);
            } catch (const CodecError& error) {
                qCWarning(eventChannelLog).noquote()
                    << "[EventChannel]" << channel << "malformed event:" << error.what();
                return;
            }
            switch (event.kind) {
            case MethodReply::Kind::success:
                onEvent(event.value);
                break;
            case MethodReply::Kind::error:
                if (onError) {
                    onError(PlatformError(event.errorCode, event.errorMessage, event.errorDetails));
                }
                break;
            case MethodReply::Kind::notImplemented:
                *alive = false;
                // _deliver() runs a copy of the handler, so the handler can remove itself here and
                // its captures stay valid for onDone.
                messenger->setMessageHandler(channel, {});
                if (onDone) {
                    onDone();
                }
                break;
            }
        });
    // Sent only after the handler is in place, so events pushed from within onListen find it.
    sendListen(_messenger, _name, std::move(arguments), alive, std::move(onError));
    return EventSubscription(_messenger, _name, alive);
}

EventSubscription::EventSubscription(MessengerEnd* messenger, QString channel,
                                     std::shared_ptr<bool> alive)
    : _messenger(messenger)
    , _channel(std::move(channel))
    , _alive(std::move(alive))
{}

EventSubscription::EventSubscription(EventSubscription&& other) noexcept
    : _messenger(std::exchange(other._messenger, nullptr))
    , _channel(std::move(other._channel))
    , _alive(std::move(other._alive))
{}

EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept
{
    if (this != &other) {
        cancel();
        _messenger = std::exchange(other._messenger, nullptr);
        _channel = std::move(other._channel);
        _alive = std::move(other._alive);
    }
    return *this;
}

EventSubscription::~EventSubscription()
{
    cancel();
}

void EventSubscription::cancel()
{
    // Nothing to do for an empty or moved-from subscription, or for a stream that has ended, where
    // the host would only answer "No active stream to cancel".
    if (!_messenger || !_alive || !*_alive) {
        return;
    }
    *_alive = false;
    _messenger->setMessageHandler(_channel, {});
    _messenger->send(_channel,
                     StandardMethodCodec::encodeMethodCall({QStringLiteral("cancel"), QVariant()}),
                     [](std::optional<QByteArray>) {});
    _messenger = nullptr;
}

} // namespace ketravo::runtime
