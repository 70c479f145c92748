#pragma once
// Gathers the lines of a server-sent event stream into events: "data:" lines
// (one leading space dropped) are joined with line feeds, "event:" names the
// event (trimmed), lines starting with ":" are comments, other fields are
// ignored, and an empty line ends the event. An event without data is not
// delivered. An event still open when the body ends is simply never
// completed: the caller drops the reader with it. An event whose data grows
// past the cap, or that holds an over-long line, keeps nothing more of its
// data and is delivered empty and marked over-long when it ends.

#include "sync/sse_line_splitter.h"

#include <QString>
#include <optional>

namespace ketravo {

struct ServerSentEvent
{
    QString data;
    std::optional<QString> name;
    // The event was over the size cap: its data was dropped.
    bool overLong = false;

    bool operator==(const ServerSentEvent&) const = default;
};

class ServerSentEventReader
{
public:
    // Data is counted in UTF-16 code units.
    explicit ServerSentEventReader(qsizetype maxEventSize = maxServerSentEventSize);

    // One line of the body, without its line end; the event it completes, if any.
    std::optional<ServerSentEvent> takeLine(const SseLine& line);

private:
    void _dropData();

    qsizetype _maxEventSize;
    QString _data;
    int _dataLines = 0;
    std::optional<QString> _name;
    bool _overLong = false;
};

} // namespace ketravo
