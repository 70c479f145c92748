/*
 * Frames method calls and replies on top of StandardMessageCodec. A call is the method name
 * followed by its arguments, two values back to back with no envelope. A reply begins with an
 * envelope byte, followed by one value on success or by code, message and details on error, and an
 * empty buffer stands for not implemented. The decoders read the fields in the order the encoders
 * wrote them and then require the reader to be at its end.
 */
#include "ketravo/runtime/method_codec.h"

namespace ketravo::runtime {

namespace {

constexpr char successEnvelope = 0;
constexpr char errorEnvelope = 1;

void expectEnd(const MessageReader& reader)
{
    if (!reader.atEnd()) {
        throw CodecError("trailing bytes after the envelope");
    }
}

QString readText(MessageReader& reader, const char* what)
{
    const QVariant value = StandardMessageCodec::readValue(reader);
    // Checked by exact type because toString() would also turn a number into text.
    if (value.metaType().id() != QMetaType::QString) {
        throw CodecError(std::string(what) + " is not a string");
    }
    return value.toString();
}

// Error messages may travel as null; they read back as empty text.
QString readOptionalText(MessageReader& reader, const char* what)
{
    const QVariant value = StandardMessageCodec::readValue(reader);
    if (!value.isValid()) {
        return {};
    }
    if (value.metaType().id() != QMetaType::QString) {
        throw CodecError(std::string(what) + " is not a string");
    }
    return value.toString();
}

} // namespace

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call)
{
    QByteArray buffer;
    StandardMessageCodec::writeValue(buffer, call.method);
    StandardMessageCodec::writeValue(buffer, call.arguments);
    return buffer;
}

MethodCall StandardMethodCodec::decodeMethodCall(const QByteArray& bytes)
{
    MessageReader reader(bytes);
    MethodCall call;
    call.method = readText(reader, "method name");
    call.arguments = StandardMessageCodec::readValue(reader);
    expectEnd(reader);
    return call;
}

QByteArray StandardMethodCodec::encodeReply(const MethodReply& reply)
{
    QByteArray buffer;
    switch (reply.kind) {
    case MethodReply::Kind::success:
        // The envelope byte moves the value to offset 1, and padding for doubles counts from the
        // envelope in both directions, so the value must not be encoded in a buffer of its own.
        buffer.append(successEnvelope);
        StandardMessageCodec::writeValue(buffer, reply.value);
        break;
    case MethodReply::Kind::error:
        buffer.append(errorEnvelope);
        StandardMessageCodec::writeValue(buffer, reply.errorCode);
        StandardMessageCodec::writeValue(buffer, reply.errorMessage);
        StandardMessageCodec::writeValue(buffer, reply.errorDetails);
        break;
    case MethodReply::Kind::notImplemented:
        break;
    }
    return buffer;
}

MethodReply StandardMethodCodec::decodeReply(const QByteArray& bytes)
{
    // Must come before the first readByte, which would throw on an empty reply.
    if (bytes.isEmpty()) {
        return MethodReply::notImplemented();
    }
    MessageReader reader(bytes);
    const quint8 envelope = reader.readByte();
    MethodReply reply;
    if (envelope == successEnvelope) {
        reply = MethodReply::success(StandardMessageCodec::readValue(reader));
    } else if (envelope == errorEnvelope) {
        // Named locals fix the reading order; as arguments of one call, the reads could happen in
        // any order.
        QString code = readText(reader, "error code");
        QString message = readOptionalText(reader, "error message");
        reply = MethodReply::error(std::move(code), std::move(message),
                                   StandardMessageCodec::readValue(reader));
    } else {
        throw CodecError("unknown reply envelope " + std::to_string(envelope));
    }
    expectEnd(reader);
    return reply;
}

} // namespace ketravo::runtime
