// The server-sent event reader, fed every body whole, byte by byte and split
// in two at every position: line ends of all three kinds (also a carriage
// return and its line feed in different pieces), data lines, names, comments,
// ignored fields, an unclosed last event and UTF-8 split between pieces; and
// lines and events over the size cap, dropped while the stream goes on.

#include "sync/sse_line_splitter.h"
#include "sync/sse_reader.h"

#include <QTest>

using namespace ketravo;

namespace {

using Pieces = QList<QByteArray>;

// Events as "name|data" (name "-" when there is none; data "over" for an
// over-long event), for readable comparisons.
QStringList readAll(const Pieces& pieces, qsizetype cap = maxServerSentEventSize)
{
    // Splitter and reader live across all pieces, because an unfinished line or event has to be
    // carried over to the next one.
    SseLineSplitter splitter(cap);
    ServerSentEventReader reader(cap);
    QStringList events;
    for (const QByteArray& piece : pieces) {
        for (const SseLine& line : splitter.feed(piece)) {
            // Lines that do not complete an event yield nothing; the reader keeps what it needs
            // from them until an event is ready.
            if (const auto event = reader.takeLine(line)) {
                events.append(event->name.value_or(QStringLiteral("-")) + QLatin1Char('|') +
                              (event->overLong ? QStringLiteral("over") : event->data));
            }
        }
    }
    // Nothing is flushed at the end of the body, so an event whose closing empty line never came
    // does not appear.
    return events;
}

// A body of n bytes gives n + 3 ways: whole, in single bytes, and n + 1 cuts in two. "ab" gives
// five.
QList<Pieces> waysToCut(const QByteArray& body)
{
    QList<Pieces> ways{{body}};
    Pieces bytes;
    for (const char byte : body) {
        bytes.append(QByteArray(1, byte));
    }
    ways.append(bytes);
    // Running up to and including the size adds the cuts where one side is empty.
    for (qsizetype at = 0; at <= body.size(); ++at) {
        // The empty piece in the middle checks that feeding nothing leaves the pending state
        // alone, for instance between a carriage return and its line feed.
        ways.append(Pieces{body.first(at), QByteArray(), body.sliced(at)});
    }
    return ways;
}

} // namespace

class SseReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void eventsDoNotDependOnHowTheBodyIsCut_data();
    void eventsDoNotDependOnHowTheBodyIsCut();
    void overLongLinesAndEventsAreDropped_data();
    void overLongLinesAndEventsAreDropped();
    void hugeLineIsNotHeld();
};

void SseReaderTest::eventsDoNotDependOnHowTheBodyIsCut_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("line feeds") << QByteArray("data: a\n\ndata: b\n\n")
                                << QStringList{"-|a", "-|b"};
    QTest::newRow("carriage returns")
        << QByteArray("data: a\r\rdata: b\r\r") << QStringList{"-|a", "-|b"};
    // If CR LF counted as two line ends, the first pair would already close the event and give "a"
    // and "b" separately.
    QTest::newRow("carriage return + line feed is one line end")
        << QByteArray("data: a\r\ndata: b\r\n\r\n") << QStringList{"-|a\nb"};
    QTest::newRow("mixed line ends")
        << QByteArray("event: x\rdata: 1\r\n\ndata: 2\n\r\n") << QStringList{"x|1", "-|2"};
    // The first carriage return ends the data line, and the following CR LF is the empty line that
    // closes the event.
    QTest::newRow("carriage return before an empty line")
        << QByteArray("data: a\r\r\ndata: b\n\n") << QStringList{"-|a", "-|b"};
    QTest::newRow("JSON over two data lines")
        << QByteArray("data: {\"uid\":\ndata: \"n1\"}\n\n") << QStringList{"-|{\"uid\":\n\"n1\"}"};
    // Only a single space after the colon belongs to the syntax, so the second of two spaces stays
    // in the data.
    QTest::newRow("no, one and two spaces after data:")
        << QByteArray("data:x\n\ndata: x\n\ndata:  x\n\n") << QStringList{"-|x", "-|x", "-| x"};
    QTest::newRow("comments and a lone colon keep the event open")
        << QByteArray(": keep-alive\ndata: a\n:\ndata: b\n\n") << QStringList{"-|a\nb"};
    QTest::newRow("event name trimmed, forgotten after its event")
        << QByteArray("event:  note.created \ndata: a\n\ndata: b\n\n")
        << QStringList{"note.created|a", "-|b"};
    QTest::newRow("empty line without data delivers nothing and forgets the name")
        << QByteArray("event: x\n\ndata: a\n\n") << QStringList{"-|a"};
    QTest::newRow("empty data delivers nothing") << QByteArray("data:\n\n") << QStringList{};
    // Field names are case-sensitive, so "DATA" is ignored like the unknown names, and "mystery"
    // shows a line without a colon.
    QTest::newRow("other fields ignored")
        << QByteArray("id: 7\nretry: 10\ndata: a\nmystery\nDATA: b\n\n") << QStringList{"-|a"};
    QTest::newRow("event without closing empty line discarded")
        << QByteArray("data: a\n\ndata: b\n") << QStringList{"-|a"};
    QTest::newRow("unterminated last line discarded")
        << QByteArray("data: a\n\ndata: b") << QStringList{"-|a"};
    // The byte-wise cuts fall inside characters, so decoding each piece on its own would damage
    // the text.
    QTest::newRow("multi-byte UTF-8") << QByteArray("data: Grüße — 日本 🎙\n\n")
                                      << QStringList{QStringLiteral("-|Grüße — 日本 🎙")};
    // 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte character that the line end cuts
    // short; each becomes one replacement character.
    QTest::newRow("broken UTF-8 becomes replacement characters")
        << QByteArray("data: a\xff\xc3\n\n") << QStringList{QStringLiteral("-|a\uFFFD\uFFFD")};
}

void SseReaderTest::eventsDoNotDependOnHowTheBodyIsCut()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, events);
    for (const Pieces& pieces : waysToCut(body)) {
        const QStringList read = readAll(pieces);
        if (read != events) {
            // Printed before the comparison fails, because its message shows the events but not
            // the cut that produced them.
            qWarning() << "cut as" << pieces;
        }
        QCOMPARE(read, events);
    }
}

void SseReaderTest::overLongLinesAndEventsAreDropped_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("events");

    // With a cap of 16 bytes a line and 16 characters an event.
    QTest::newRow("line at the cap is kept")
        << QByteArray("data: 0123456789\n\n") << QStringList{"-|0123456789"};
    // The first line has 6 + 11 = 17 bytes, one over the cap. The "b" that follows belongs to the
    // same event and is lost with it.
    QTest::newRow("over-long data line drops its event, the next one arrives")
        << QByteArray("data: 0123456789A\ndata: b\n\ndata: c\n\n") << QStringList{"-|over", "-|c"};
    // The comment has 18 bytes. Its event is given up although name and data were fine, but the
    // name is still reported.
    QTest::newRow("over-long comment drops the event it falls in")
        << QByteArray("event: x\ndata: a\n: 0123456789ABCDEF\n\ndata: c\n\n")
        << QStringList{"x|over", "-|c"};
    // At 22 bytes the line is past the cap for several bytes, yet must give one report even when
    // fed singly.
    QTest::newRow("over-long line on its own is reported once")
        << QByteArray(": 0123456789ABCDEF0123\n\ndata: c\n\n") << QStringList{"-|over", "-|c"};
    // Joining line feeds count: 5 + 1 + 5 + 1 + 5 = 17 characters after the third line, while no
    // line exceeds 11 bytes.
    QTest::newRow("data over the cap in several lines")
        << QByteArray("data: 01234\ndata: 56789\ndata: ABCDE\ndata: F\n\ndata: c\n\n")
        << QStringList{"-|over", "-|c"};
    // 5 + 1 + 5 + 1 + 4 = 16 characters, exactly the cap, so the event is kept.
    QTest::newRow("data at the cap in several lines")
        << QByteArray("data: 01234\ndata: 56789\ndata: ABCD\n\n")
        << QStringList{"-|01234\n56789\nABCD"};
}

void SseReaderTest::overLongLinesAndEventsAreDropped()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, events);
    for (const Pieces& pieces : waysToCut(body)) {
        const QStringList read = readAll(pieces, 16);
        if (read != events) {
            qWarning() << "cut as" << pieces;
        }
        QCOMPARE(read, events);
    }
}

void SseReaderTest::hugeLineIsNotHeld()
{
    // Megabytes of one line, then of data lines without an empty line: the
    // splitter and the reader hold no more than the cap, and what follows arrives.
    SseLineSplitter splitter;
    ServerSentEventReader reader;
    const QByteArray chunk(64 * 1024, 'x');
    QStringList events;
    const auto feed = [&](const QByteArray& piece) {
        for (const SseLine& line : splitter.feed(piece)) {
            if (const auto event = reader.takeLine(line)) {
                events.append(event->overLong ? QStringLiteral("over") : event->data);
            }
        }
    };
    feed("data: ");
    // 64 pieces of 64 KiB make one line of 4 MiB, which ends only with the line feeds sent after
    // the loop.
    for (int i = 0; i < 64; ++i) {
        feed(chunk);
    }
    feed("\n\n");
    for (int i = 0; i < 64; ++i) {
        // Each line stays under the default cap here, so it is the reader's limit on the whole
        // event that has to act, not the splitter's.
        feed("data: " + chunk + '\n');
    }
    // The leading line feed closes the oversized event; the rest is a normal one.
    feed("\ndata: after\n\n");
    // One "over" per event, not per line or piece, and the last event is intact.
    QCOMPARE(events, (QStringList{"over", "over", "after"}));
}

QTEST_GUILESS_MAIN(SseReaderTest)
#include "test_sse_reader.moc"
