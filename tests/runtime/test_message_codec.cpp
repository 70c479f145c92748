/*
 * Checks the codec that turns values, method calls and replies into bytes and back. Valid input
 * has to survive the trip, with limits and size steps covered; unsupported values and malformed
 * bytes have to raise CodecError instead of giving a partial result. Method calls and replies are
 * tested in the same way one layer up. Nothing is sent anywhere, so the cases are independent and
 * can run in any order.
 */
#include <QTest>
#include <ketravo/runtime/method_codec.h>
#include <limits>

using namespace ketravo::runtime;

// Lets a MethodReply be stored in a QVariant and so serve as a data column.
Q_DECLARE_METATYPE(MethodReply)

class TestMessageCodec : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void integersDecodeAsInt64();
    void unsupportedValuesAreRefused();
    void malformedBytes_data();
    void malformedBytes();
    void methodCallRoundTrip();
    void replyRoundTrip_data();
    void replyRoundTrip();
    void malformedReplies_data();
    void malformedReplies();
};

void TestMessageCodec::roundTrip_data()
{
    QTest::addColumn<QVariant>("value");

    // The letter takes two bytes in UTF-8, so 70000 of them make 140000 bytes, well past 65535.
    QString longText(70000, QChar(u'ß'));
    QVariantList longList;
    for (int i = 0; i < 300; ++i) {
        longList.append(qint64(i));
    }

    QTest::newRow("null") << QVariant();
    QTest::newRow("true") << QVariant(true);
    QTest::newRow("false") << QVariant(false);
    QTest::newRow("zero") << QVariant(qint64(0));
    QTest::newRow("int32 min") << QVariant(qint64(std::numeric_limits<qint32>::min()));
    QTest::newRow("int32 max") << QVariant(qint64(std::numeric_limits<qint32>::max()));
    // The 1 is added after the conversion to qint64, giving 2147483648; in 32 bits the sum would
    // overflow.
    QTest::newRow("just past int32") << QVariant(qint64(std::numeric_limits<qint32>::max()) + 1);
    QTest::newRow("int64 min") << QVariant(std::numeric_limits<qint64>::min());
    QTest::newRow("int64 max") << QVariant(std::numeric_limits<qint64>::max());
    QTest::newRow("double") << QVariant(3.141592653589793);
    // Equal to plain zero when compared, so only the byte comparison in roundTrip() can notice a
    // lost sign.
    QTest::newRow("negative zero") << QVariant(-0.0);
    QTest::newRow("double max") << QVariant(std::numeric_limits<double>::max());
    QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity());
    QTest::newRow("empty string") << QVariant(QString(""));
    QTest::newRow("non-ASCII") << QVariant(QStringLiteral("Grüße, 会议记录 🎙️"));
    QTest::newRow("string over 64 KiB") << QVariant(longText);
    QTest::newRow("empty list") << QVariant(QVariantList{});
    QTest::newRow("empty map") << QVariant(QVariantMap{});
    QTest::newRow("list over 254 items") << QVariant(longList);
    QTest::newRow("nested") << QVariant(QVariantMap{
        {"path", QStringLiteral("/tmp/a.m4a")},
        {"durationMs", qint64(61000)},
        {"list", QVariantList{QVariant(), 1.5, QVariantMap{{"deep", QVariantList{true}}}}},
        {"ünïcode key", qint64(-1)},
    });
    // The strings have three characters and one, so the doubles after them start at uneven
    // offsets. Encoder and decoder must agree on where each double begins.
    QTest::newRow("double after odd bytes")
        << QVariant(QVariantList{QStringLiteral("abc"), 0.1, QStringLiteral("d"), 2.5});
}

void TestMessageCodec::roundTrip()
{
    QFETCH(QVariant, value);
    const QVariant decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(value));
    QCOMPARE(decoded, value);
    // Encoding the decoded value again catches differences that == lets through: if decoding
    // turned -0.0 into 0.0, the values would be equal but the bytes would not.
    QCOMPARE(StandardMessageCodec::encode(decoded), StandardMessageCodec::encode(value));
}

void TestMessageCodec::integersDecodeAsInt64()
{
    // A plain int goes in and a 64-bit integer comes out: the width of the original type is not
    // kept.
    const QVariant decoded =
        StandardMessageCodec::decode(StandardMessageCodec::encode(QVariant(7)));
    QCOMPARE(decoded.metaType().id(), QMetaType::LongLong);
    QCOMPARE(decoded.toLongLong(), 7);
}

void TestMessageCodec::unsupportedValuesAreRefused()
{
    // Refusal happens on encoding, so such a value never becomes a message. The largest quint64
    // does not fit into the signed 64-bit integers the codec works with.
    QVERIFY_THROWS_EXCEPTION(CodecError, StandardMessageCodec::encode(QVariant(QByteArray("raw"))));
    QVERIFY_THROWS_EXCEPTION(
        CodecError, StandardMessageCodec::encode(QVariant(std::numeric_limits<quint64>::max())));
}

void TestMessageCodec::malformedBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // Two bytes repeated 10000 times plus a closing zero byte make 20001 bytes. The decoder has to
    // stop at some depth, since unlimited recursion could use up the stack.
    QByteArray deep;
    for (int i = 0; i < 10000; ++i) {
        deep.append("\x0c\x01", 2);
    }
    deep.append('\0');

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("unknown tag") << QByteArray("\x63", 1);
    // The lengths are given explicitly because the literals contain zero bytes, at which a
    // QByteArray made from a bare C string would end.
    QTest::newRow("typed data tag") << QByteArray("\x08\x01\x00", 3);
    QTest::newRow("truncated int32") << QByteArray("\x03\x01\x02", 3);
    QTest::newRow("truncated int64") << QByteArray("\x04\x01\x02\x03\x04", 5);
    QTest::newRow("truncated double") << QByteArray("\x06\0\0\0\0\0\0\0\x01", 9);
    // The literal is split because a hex escape takes in all hex digits that follow: without the
    // break, "ab" would become part of the escape.
    QTest::newRow("string longer than message") << QByteArray("\x07\x05"
                                                              "ab",
                                                              4);
    QTest::newRow("truncated 16-bit size") << QByteArray("\x07\xfe\x01", 3);
    QTest::newRow("truncated 32-bit size") << QByteArray("\x07\xff\x01\x00", 4);
    // The count is far greater than what six bytes can hold, so it must not be trusted for
    // reserving memory or looping.
    QTest::newRow("huge list count") << QByteArray("\x0c\xff\xff\xff\xff\xff", 6);
    QTest::newRow("huge map count") << QByteArray("\x0d\xff\xff\xff\xff\x7f\x00", 7);
    QTest::newRow("invalid UTF-8") << QByteArray("\x07\x02\xc3\x28", 4);
    QTest::newRow("map key not a string") << QByteArray("\x0d\x01\x03\x01\x00\x00\x00\x00", 8);
    // The same key twice is refused; neither entry silently wins.
    QTest::newRow("duplicate map key") << QByteArray("\x0d\x02\x07\x01k\x00\x07\x01k\x01", 10);
    QTest::newRow("list missing items") << QByteArray("\x0c\x03\x00\x00", 4);
    // A complete value followed by one more byte: the decoder has to use up the whole message.
    QTest::newRow("trailing bytes") << QByteArray("\x00\x00", 2);
    QTest::newRow("nested too deeply") << deep;
}

void TestMessageCodec::malformedBytes()
{
    QFETCH(QByteArray, bytes);
    QVERIFY_THROWS_EXCEPTION(CodecError, StandardMessageCodec::decode(bytes));
}

void TestMessageCodec::methodCallRoundTrip()
{
    const MethodCall call{QStringLiteral("setSelfRecording"), QVariantMap{{"active", true}}};
    const MethodCall decoded =
        StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
    QCOMPARE(decoded.method, call.method);
    QCOMPARE(decoded.arguments, call.arguments);
}

void TestMessageCodec::replyRoundTrip_data()
{
    QTest::addColumn<MethodReply>("reply");
    QTest::newRow("success with value") << MethodReply::success(QVariantMap{{"text", "hi"}});
    QTest::newRow("success with null") << MethodReply::success(QVariant());
    // Details can be any value the codec supports, here a number rather than text.
    QTest::newRow("error") << MethodReply::error("bad_args", "Missing 'path'.", qint64(3));
    QTest::newRow("error without details") << MethodReply::error("stop_failed", "notRecording");
    QTest::newRow("not implemented") << MethodReply::notImplemented();
}

void TestMessageCodec::replyRoundTrip()
{
    QFETCH(MethodReply, reply);
    const MethodReply decoded =
        StandardMethodCodec::decodeReply(StandardMethodCodec::encodeReply(reply));
    // All five fields are compared for each kind, so those a kind does not use have to come back
    // as they were too.
    QCOMPARE(decoded.kind, reply.kind);
    QCOMPARE(decoded.value, reply.value);
    QCOMPARE(decoded.errorCode, reply.errorCode);
    QCOMPARE(decoded.errorMessage, reply.errorMessage);
    QCOMPARE(decoded.errorDetails, reply.errorDetails);
}

void TestMessageCodec::malformedReplies_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("unknown envelope") << QByteArray("\x02\x00", 2);
    // Not the same as success with null, where the null value is itself part of the message.
    QTest::newRow("success without value") << QByteArray("\x00", 1);
    QTest::newRow("error code not a string") << QByteArray("\x01\x03\x01\0\0\0\x00\x00", 8);
    // Split for the same reason as above: "c" is a hex digit and would be drawn into the escape
    // before it.
    QTest::newRow("error without details") << QByteArray("\x01\x07\x01"
                                                         "c\x00",
                                                         5);
    QTest::newRow("trailing bytes") << QByteArray("\x00\x00\x00", 3);
}

void TestMessageCodec::malformedReplies()
{
    QFETCH(QByteArray, bytes);
    // Both a wrong structure and leftover bytes raise CodecError, so a damaged reply cannot pass
    // for a successful one.
    QVERIFY_THROWS_EXCEPTION(CodecError, StandardMethodCodec::decodeReply(bytes));
}

QTEST_GUILESS_MAIN(TestMessageCodec)
#include "test_message_codec.moc"
