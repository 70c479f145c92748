#include "sync/sse_line_splitter.h"

namespace ketravo {

QStringList SseLineSplitter::feed(QByteArrayView piece)
{
    QStringList lines;
    qsizetype lineStart = 0;
    if (_afterCarriageReturn && !piece.isEmpty() && piece.front() == '\n') {
        lineStart = 1;
    }
    if (!piece.isEmpty()) {
        _afterCarriageReturn = false;
    }
    for (qsizetype i = lineStart; i < piece.size(); ++i) {
        const char byte = piece[i];
        if (byte != '\n' && byte != '\r') {
            continue;
        }
        _partialLine.append(piece.sliced(lineStart, i - lineStart));
        lines.append(QString::fromUtf8(_partialLine));
        _partialLine.clear();
        if (byte == '\r') {
            if (i + 1 == piece.size()) {
                _afterCarriageReturn = true;
            } else if (piece[i + 1] == '\n') {
                ++i;
            }
        }
        lineStart = i + 1;
    }
    _partialLine.append(piece.sliced(lineStart));
    return lines;
}

} // namespace ketravo
