/*
 * Sends method calls over a messenger and answers incoming ones. An outgoing call is encoded and
 * sent with a ReplyAwaiter's callback, and its coroutine continues once the reply is there, to
 * return the value or throw the matching error. Incoming messages go from the lambda registered on
 * the messenger to answerCall, which runs the handler and turns its result or exception into an
 * encoded reply.
 */
#include "ketravo/runtime/method_channel.h"

#include "ketravo/runtime/channel_errors.h"
#include "reply_awaiter.h"
#include "runtime_log.h"

#include <QDebug>
#include <memory>

namespace ketravo::runtime {

namespace {

// The handler is held by this coroutine's frame, so a lambda handler outlives its
// own (possibly suspended) coroutine.
QCoro::Task<void> answerCall(std::shared_ptr<MethodChannel::Handler> handler, QString channel,
                             QByteArray message, BinaryReply reply)
{
    MethodReply answer;
    try {
        const MethodCall call = StandardMethodCodec::decodeMethodCall(message);
        answer = MethodReply::success(co_await (*handler)(call));
    } catch (const PlatformError& error) {
        answer = MethodReply::error(error.code(), error.message(), error.details());
    } catch (const NotImplementedError&) {
        answer = MethodReply::notImplemented();
    } catch (const std::exception& error) {
        qCWarning(methodChannelLog).noquote()
            << "[MethodChannel]" << channel << "handler failed:" << error.what();
        answer = MethodReply::error(QStringLiteral("error"), QString::fromUtf8(error.what()));
    }
    try {
        // The handler may return a value the codec cannot write; encoding then throws before reply
        // is called, and an error built from plain strings is sent instead, so the caller still
        // gets an answer.
        reply(StandardMethodCodec::encodeReply(answer));
    } catch (const CodecError& error) {
        reply(StandardMethodCodec::encodeReply(
            MethodReply::error(QStringLiteral("error"), QString::fromUtf8(error.what()))));
    }
}

} // namespace

MethodChannel::MethodChannel(MessengerEnd& messenger, QString name)
    : _messenger(&messenger)
    , _name(std::move(name))
{}

QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant arguments) const
{
    const QByteArray message =
        StandardMethodCodec::encodeMethodCall({method, std::move(arguments)});
    // Copied into the coroutine frame so that nothing after the co_await reads the channel object.
    const QString channel = _name;
    detail::ReplyAwaiter awaiter;
    _messenger->send(channel, message, awaiter.callback());
    const std::optional<QByteArray> bytes = co_await awaiter;
    // No bytes at all differs from an empty reply, which decodes to notImplemented and ends in the
    // NotImplementedError below.
    if (!bytes) {
        throw MissingImplementationError(channel, method);
    }
    MethodReply reply = StandardMethodCodec::decodeReply(*bytes);
    switch (reply.kind) {
    case MethodReply::Kind::success:
        co_return std::move(reply.value);
    case MethodReply::Kind::error:
        throw PlatformError(reply.errorCode, reply.errorMessage, reply.errorDetails);
    case MethodReply::Kind::notImplemented:
        break;
    }
    throw NotImplementedError(channel, method);
}

void MethodChannel::setMethodCallHandler(Handler handler)
{
    if (!handler) {
        _messenger->setMessageHandler(_name, {});
        return;
    }
    // Shared ownership lets a running answerCall keep its handler after a later call here replaces
    // it.
    auto shared = std::make_shared<Handler>(std::move(handler));
    _messenger->setMessageHandler(
        _name, [shared, channel = _name](const QByteArray& message, BinaryReply reply) {
            answerCall(shared, channel, message, std::move(reply));
        });
}

} // namespace ketravo::runtime
