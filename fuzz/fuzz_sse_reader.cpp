// Feeds arbitrary bytes to the server-sent event reader and decodes every
// event it yields. The first byte picks a piece length: the body read in
// pieces of that length must give the same events as the body read whole, and
// decoding may refuse an event only with MalformedRealtimeEvent.

#include "sync/realtime_event.h"
#include "sync/sse_line_splitter.h"
#include "sync/sse_reader.h"

#include <QList>
#include <cstdint>
#include <cstdlib>

namespace {

QList<ketravo::ServerSentEvent> readInPieces(QByteArrayView body, qsizetype pieceLength)
{
    ketravo::SseLineSplitter splitter;
    ketravo::ServerSentEventReader reader;
    QList<ketravo::ServerSentEvent> events;
    for (qsizetype at = 0; at < body.size(); at += pieceLength) {
        for (const ketravo::SseLine& line :
             splitter.feed(body.sliced(at, std::min(pieceLength, body.size() - at)))) {
            if (auto event = reader.takeLine(line)) {
                events.append(std::move(*event));
            }
        }
    }
    return events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QByteArrayView body(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const qsizetype pieceLength = data[0] % 16 + 1;
    const QList<ketravo::ServerSentEvent> events =
        readInPieces(body, std::max<qsizetype>(body.size(), 1));
    if (readInPieces(body, pieceLength) != events) {
        std::abort();
    }
    for (const ketravo::ServerSentEvent& event : events) {
        try {
            ketravo::decodeRealtimeEvent(event);
        } catch (const ketravo::MalformedRealtimeEvent&) {
        }
    }
    return 0;
}
