#pragma once
// Cuts the bytes of a server-sent event stream into lines as they arrive. A
// line ends at a line feed, a carriage return, or a carriage return followed by
// a line feed, also when the two arrive in different pieces. Bytes after the
// last line end are held until the rest of their line comes; a line is decoded
// as UTF-8 only once it is complete, so a character split between pieces
// arrives whole. A line longer than the cap is not held: it arrives as an
// over-long line without its text, and the stream goes on after its end.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace ketravo {

// The most a line, and the data of an event, may hold; no real event comes close.
constexpr qsizetype maxServerSentEventSize = qsizetype(1) << 20;

struct SseLine
{
    QString text;
    // The line was longer than the cap and its text was dropped.
    bool overLong = false;
};

class SseLineSplitter
{
public:
    explicit SseLineSplitter(qsizetype maxLineBytes = maxServerSentEventSize);

    // The lines completed by this piece of the body, without their line ends.
    QList<SseLine> feed(QByteArrayView piece);

private:
    void _hold(QByteArrayView bytes);

    qsizetype _maxLineBytes;
    QByteArray _partialLine;
    bool _overLong = false;
    // The previous piece ended in a carriage return: a line feed first in this one belongs to it.
    bool _afterCarriageReturn = false;
};

} // namespace ketravo
