/*
 * Turns QVariant values into a tagged byte form and back. Writing recurses from writeValue through
 * writeList and writeMap, each value appending one tag byte and then its payload to a shared
 * buffer. Reading mirrors this over a MessageReader, whose position moves forward through the
 * message, with readValueAtDepth dispatching on the tag. Both directions must agree on tags, size
 * prefixes and padding, so a change to one needs the same change in the other. What cannot be
 * represented or parsed ends in a CodecError.
 */
#include "ketravo/runtime/message_codec.h"

#include <QStringDecoder>
#include <QtEndian>
#include <cstring>
#include <limits>

namespace ketravo::runtime {

namespace {

// These numbers are the wire format, so they must not be renumbered; a byte with no entry here,
// such as 5, is refused by readValueAtDepth.
enum Tag : quint8
{
    TagNull = 0,
    TagTrue = 1,
    TagFalse = 2,
    TagInt32 = 3,
    TagInt64 = 4,
    TagFloat64 = 6,
    TagString = 7,
    TagList = 12,
    TagMap = 13,
};

// Deeper nesting than this is refused: the decoder recurses once per level.
constexpr int maximumDepth = 128;

template <typename T> void appendLittleEndian(QByteArray& buffer, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    buffer.append(bytes, sizeof(T));
}

// Sizes below 254 take one byte; 254 and 255 are markers that a 16-bit or 32-bit size follows.
// Size 253 is the byte 253, while 300 (0x012C) becomes 254, 0x2C, 0x01.
void writeSize(QByteArray& buffer, qsizetype size)
{
    if (size < 254) {
        buffer.append(char(size));
    } else if (size <= 0xffff) {
        buffer.append(char(254));
        appendLittleEndian<quint16>(buffer, quint16(size));
    } else if (size <= qsizetype(std::numeric_limits<quint32>::max())) {
        buffer.append(char(255));
        appendLittleEndian<quint32>(buffer, quint32(size));
    } else {
        throw CodecError("value too large to encode");
    }
}

// Pads from the start of the buffer, not of the value, so the buffer must begin where the reader's
// message begins. A double after a one-byte reply envelope has its tag at offset 1, zeros at 2 to
// 7 and its bits at 8 to 15.
void alignBuffer(QByteArray& buffer, int alignment)
{
    while (buffer.size() % alignment != 0) {
        buffer.append('\0');
    }
}

void writeInteger(QByteArray& buffer, qint64 value)
{
    if (value >= std::numeric_limits<qint32>::min() &&
        value <= std::numeric_limits<qint32>::max()) {
        buffer.append(char(TagInt32));
        appendLittleEndian<qint32>(buffer, qint32(value));
    } else {
        buffer.append(char(TagInt64));
        appendLittleEndian<qint64>(buffer, value);
    }
}

void writeString(QByteArray& buffer, const QString& text)
{
    // The size prefix counts UTF-8 bytes, not QString characters, so the text is converted first.
    const QByteArray utf8 = text.toUtf8();
    buffer.append(char(TagString));
    writeSize(buffer, utf8.size());
    buffer.append(utf8);
}

void writeMap(QByteArray& buffer, const QVariantMap& map)
{
    buffer.append(char(TagMap));
    writeSize(buffer, map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        writeString(buffer, it.key());
        StandardMessageCodec::writeValue(buffer, it.value());
    }
}

void writeList(QByteArray& buffer, const QVariantList& list)
{
    buffer.append(char(TagList));
    writeSize(buffer, list.size());
    for (const QVariant& item : list) {
        StandardMessageCodec::writeValue(buffer, item);
    }
}

template <typename T> T readLittleEndian(MessageReader& reader)
{
    const QByteArray bytes = reader.readBytes(sizeof(T));
    return qFromLittleEndian<T>(bytes.constData());
}

qsizetype readSize(MessageReader& reader)
{
    const quint8 first = reader.readByte();
    if (first < 254) {
        return first;
    }
    if (first == 254) {
        return readLittleEndian<quint16>(reader);
    }
    return readLittleEndian<quint32>(reader);
}

QString readUtf8(MessageReader& reader)
{
    const QByteArray utf8 = reader.readBytes(readSize(reader));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result is assigned to a QString, so hasError() means something
    // only after this line. Being stateless, the decoder also reports a sequence cut off at the
    // end.
    QString text = decoder(utf8);
    if (decoder.hasError()) {
        throw CodecError("string is not valid UTF-8");
    }
    return text;
}

// Every element takes at least one byte, so a count beyond the remaining bytes is a
// lie; checking it first keeps a hostile count from reserving gigabytes.
qsizetype readElementCount(MessageReader& reader, qsizetype bytesPerElement)
{
    const qsizetype count = readSize(reader);
    // Dividing keeps the check free of overflow: with 9 bytes left and 2 per entry, a count of 4
    // passes and 5 is refused.
    if (count > reader.remaining() / bytesPerElement) {
        throw CodecError("container size exceeds the message");
    }
    return count;
}

QVariant readValueAtDepth(MessageReader& reader, int depth);

QVariantList readList(MessageReader& reader, int depth)
{
    const qsizetype count = readElementCount(reader, 1);
    QVariantList list;
    list.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        list.append(readValueAtDepth(reader, depth + 1));
    }
    return list;
}

QVariantMap readMap(MessageReader& reader, int depth)
{
    const qsizetype count = readElementCount(reader, 2);
    QVariantMap map;
    for (qsizetype i = 0; i < count; ++i) {
        if (reader.readByte() != TagString) {
            throw CodecError("map key is not a string");
        }
        QString key = readUtf8(reader);
        // insert() would silently replace the earlier value, so a repeated key is refused before
        // its second value is read.
        if (map.contains(key)) {
            throw CodecError("duplicate map key");
        }
        map.insert(key, readValueAtDepth(reader, depth + 1));
    }
    return map;
}

QVariant readValueAtDepth(MessageReader& reader, int depth)
{
    // The outermost value has depth 0, so a scalar inside 128 lists still decodes and one inside
    // 129 does not.
    if (depth > maximumDepth) {
        throw CodecError("value nested too deeply");
    }
    const quint8 tag = reader.readByte();
    switch (tag) {
    case TagNull:
        return QVariant();
    case TagTrue:
        return true;
    case TagFalse:
        return false;
    case TagInt32:
        // Widened so that callers get a qint64 whichever of the two integer tags was sent.
        return qint64(readLittleEndian<qint32>(reader));
    case TagInt64:
        return readLittleEndian<qint64>(reader);
    case TagFloat64: {
        reader.alignTo(8);
        const quint64 bits = readLittleEndian<quint64>(reader);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    case TagString:
        return readUtf8(reader);
    case TagList:
        return readList(reader, depth);
    case TagMap:
        return readMap(reader, depth);
    default:
        throw CodecError("unsupported type tag " + std::to_string(tag));
    }
}

} // namespace

quint8 MessageReader::readByte()
{
    if (atEnd()) {
        throw CodecError("message truncated");
    }
    // char may be signed; the cast keeps a byte such as 254 from turning into -2.
    return quint8(_bytes[_position++]);
}

QByteArray MessageReader::readBytes(qsizetype count)
{
    if (count < 0 || count > remaining()) {
        throw CodecError("message truncated");
    }
    QByteArray bytes = _bytes.mid(_position, count);
    _position += count;
    return bytes;
}

void MessageReader::alignTo(int alignment)
{
    const qsizetype misalignment = _position % alignment;
    // From position 9 with alignment 8, the misalignment is 1 and 7 bytes are skipped to reach 16;
    // their content is not checked.
    if (misalignment != 0) {
        readBytes(alignment - misalignment);
    }
}

void StandardMessageCodec::writeValue(QByteArray& buffer, const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        buffer.append(char(TagNull));
        return;
    case QMetaType::Bool:
        buffer.append(char(value.toBool() ? TagTrue : TagFalse));
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
        writeInteger(buffer, value.toLongLong());
        return;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Above the signed maximum toLongLong() would yield a negative number, so such values are
        // refused rather than altered.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max())) {
            throw CodecError("unsigned integer does not fit in 64 signed bits");
        }
        writeInteger(buffer, value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        buffer.append(char(TagFloat64));
        alignBuffer(buffer, 8);
        const double number = value.toDouble();
        quint64 bits;
        std::memcpy(&bits, &number, sizeof bits);
        appendLittleEndian<quint64>(buffer, bits);
        return;
    }
    case QMetaType::QString:
        writeString(buffer, value.toString());
        return;
    // A QStringList is written as a plain list, so it reads back as a QVariantList of strings.
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        writeList(buffer, value.toList());
        return;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        writeMap(buffer, value.toMap());
        return;
    default:
        throw CodecError(std::string("cannot encode a value of type ") + value.typeName());
    }
}

QVariant StandardMessageCodec::readValue(MessageReader& reader)
{
    return readValueAtDepth(reader, 0);
}

QByteArray StandardMessageCodec::encode(const QVariant& value)
{
    QByteArray buffer;
    writeValue(buffer, value);
    return buffer;
}

QVariant StandardMessageCodec::decode(const QByteArray& bytes)
{
    MessageReader reader(bytes);
    QVariant value = readValue(reader);
    if (!reader.atEnd()) {
        throw CodecError("trailing bytes after the value");
    }
    return value;
}

} // namespace ketravo::runtime
