#pragma once
// Cuts the bytes of a server-sent event stream into lines as they arrive. A
// line ends at a line feed, a carriage return, or a carriage return followed by
// a line feed, also when the two arrive in different pieces. Bytes after the
// last line end are held until the rest of their line comes; a line is decoded
// as UTF-8 only once it is complete, so a character split between pieces
// arrives whole.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

namespace ketravo {

class SseLineSplitter
{
public:
    // The lines completed by this piece of the body, without their line ends.
    QStringList feed(QByteArrayView piece);

private:
    QByteArray _partialLine;
    // The previous piece ended in a carriage return: a line feed first in this one belongs to it.
    bool _afterCarriageReturn = false;
};

} // namespace ketravo
