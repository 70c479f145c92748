// The server-sent event reader, fed every body whole, byte by byte and split
// in two at every position: line ends of all three kinds (also a carriage
// return and its line feed in different pieces), data lines, names, comments,
// ignored fields, an unclosed last event and UTF-8 split between pieces.

#include "sync/sse_line_splitter.h"
#include "sync/sse_reader.h"

#include <QTest>

using namespace ketravo;

namespace {

using Pieces = QList<QByteArray>;

// Events as "name|data" (name "-" when there is none), for readable comparisons.
QStringList readAll(const Pieces& pieces)
{
    SseLineSplitter splitter;
    ServerSentEventReader reader;
    QStringList events;
    for (const QByteArray& piece : pieces) {
        for (const QString& line : splitter.feed(piece)) {
            if (const auto event = reader.takeLine(line)) {
                events.append(event->name.value_or(QStringLiteral("-")) + QLatin1Char('|') +
                              event->data);
            }
        }
    }
    return events;
}

QList<Pieces> waysToCut(const QByteArray& body)
{
    QList<Pieces> ways{{body}};
    Pieces bytes;
    for (const char byte : body) {
        bytes.append(QByteArray(1, byte));
    }
    ways.append(bytes);
    for (qsizetype at = 0; at <= body.size(); ++at) {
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
};

void SseReaderTest::eventsDoNotDependOnHowTheBodyIsCut_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("line feeds") << QByteArray("data: a\n\ndata: b\n\n")
                                << QStringList{"-|a", "-|b"};
    QTest::newRow("carriage returns")
        << QByteArray("data: a\r\rdata: b\r\r") << QStringList{"-|a", "-|b"};
    QTest::newRow("carriage return + line feed is one line end")
        << QByteArray("data: a\r\ndata: b\r\n\r\n") << QStringList{"-|a\nb"};
    QTest::newRow("mixed line ends")
        << QByteArray("event: x\rdata: 1\r\n\ndata: 2\n\r\n") << QStringList{"x|1", "-|2"};
    QTest::newRow("carriage return before an empty line")
        << QByteArray("data: a\r\r\ndata: b\n\n") << QStringList{"-|a", "-|b"};
    QTest::newRow("JSON over two data lines")
        << QByteArray("data: {\"uid\":\ndata: \"n1\"}\n\n") << QStringList{"-|{\"uid\":\n\"n1\"}"};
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
    QTest::newRow("other fields ignored")
        << QByteArray("id: 7\nretry: 10\ndata: a\nmystery\nDATA: b\n\n") << QStringList{"-|a"};
    QTest::newRow("event without closing empty line discarded")
        << QByteArray("data: a\n\ndata: b\n") << QStringList{"-|a"};
    QTest::newRow("unterminated last line discarded")
        << QByteArray("data: a\n\ndata: b") << QStringList{"-|a"};
    QTest::newRow("multi-byte UTF-8") << QByteArray("data: Grüße — 日本 🎙\n\n")
                                      << QStringList{QStringLiteral("-|Grüße — 日本 🎙")};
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
            qWarning() << "cut as" << pieces;
        }
        QCOMPARE(read, events);
    }
}

QTEST_GUILESS_MAIN(SseReaderTest)
#include "test_sse_reader.moc"
