/*
 * Scans each piece for line ends and joins the bytes before one with whatever earlier pieces left
 * in _partialLine. The state between calls is that remainder and two flags, so one splitter serves
 * one stream and needs its pieces in order.
 */
#include "sync/sse_line_splitter.h"

namespace ketravo {

SseLineSplitter::SseLineSplitter(qsizetype maxLineBytes)
    : _maxLineBytes(maxLineBytes)
{}

QList<SseLine> SseLineSplitter::feed(QByteArrayView piece)
{
    QList<SseLine> lines;
    qsizetype lineStart = 0;
    if (_afterCarriageReturn && !piece.isEmpty() && piece.front() == '\n') {
        lineStart = 1;
    }
    // An empty piece leaves the flag as it is. The pieces "a\r" and "\nb\n" give "a" and "b";
    // without the flag an empty line would come between them and end an event early.
    if (!piece.isEmpty()) {
        _afterCarriageReturn = false;
    }
    for (qsizetype i = lineStart; i < piece.size(); ++i) {
        const char byte = piece[i];
        if (byte != '\n' && byte != '\r') {
            continue;
        }
        _hold(piece.sliced(lineStart, i - lineStart));
        lines.append(_overLong ? SseLine{QString(), true}
                               : SseLine{QString::fromUtf8(_partialLine), false});
        _partialLine.clear();
        _overLong = false;
        if (byte == '\r') {
            if (i + 1 == piece.size()) {
                _afterCarriageReturn = true;
            } else if (piece[i + 1] == '\n') {
                ++i;
            }
        }
        lineStart = i + 1;
    }
    _hold(piece.sliced(lineStart));
    return lines;
}

void SseLineSplitter::_hold(QByteArrayView bytes)
{
    if (_overLong) {
        return;
    }
    // A line of exactly the cap still passes: with a cap of 4, "abcd" is kept and "abcde" is
    // dropped.
    if (_partialLine.size() + bytes.size() > _maxLineBytes) {
        _overLong = true;
        _partialLine.clear();
        return;
    }
    _partialLine.append(bytes);
}

} // namespace ketravo
