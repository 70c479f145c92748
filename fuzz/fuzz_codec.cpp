// Feeds arbitrary bytes to the message and method decoders: they may refuse the
// input with CodecError, nothing else. Whatever decodes must encode again and
// decode to the same bytes.

#include <cstdint>
#include <cstdlib>
#include <ketravo/runtime/method_codec.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace ketravo::runtime;
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QByteArray canonical =
            StandardMessageCodec::encode(StandardMessageCodec::decode(bytes));
        if (StandardMessageCodec::encode(StandardMessageCodec::decode(canonical)) != canonical) {
            std::abort();
        }
    } catch (const CodecError&) {
    }
    try {
        StandardMethodCodec::decodeMethodCall(bytes);
    } catch (const CodecError&) {
    }
    try {
        StandardMethodCodec::decodeReply(bytes);
    } catch (const CodecError&) {
    }
    return 0;
}
