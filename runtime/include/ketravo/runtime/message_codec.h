#pragma once
// The standard message codec: turns a value into bytes and back.
//
// Values are QVariants of these kinds: null (an invalid QVariant or nullptr), bool,
// 64-bit integer, double, UTF-8 string, list (QVariantList) and string-keyed map
// (QVariantMap). Integers that fit in 32 bits travel as int32, others as int64; both
// decode to qint64. Encoding any other kind, and decoding bytes that are not a
// well-formed single value, throw CodecError.

#include <QByteArray>
#include <QVariant>
#include <stdexcept>

namespace ketravo::runtime {

class CodecError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class MessageReader;

class StandardMessageCodec
{
public:
    static QByteArray encode(const QVariant& value);
    static QVariant decode(const QByteArray& bytes);

    // Building blocks for envelopes that hold several values in a row.
    static void writeValue(QByteArray& buffer, const QVariant& value);
    static QVariant readValue(MessageReader& reader);
};

// A cursor over encoded bytes that refuses to read past the end.
class MessageReader
{
public:
    explicit MessageReader(const QByteArray& bytes)
        : _bytes(bytes)
    {}

    bool atEnd() const { return _position >= _bytes.size(); }
    qsizetype remaining() const { return _bytes.size() - _position; }
    quint8 readByte();
    QByteArray readBytes(qsizetype count);
    void alignTo(int alignment);

private:
    const QByteArray& _bytes;
    qsizetype _position = 0;
};

} // namespace ketravo::runtime
