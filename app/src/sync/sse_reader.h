#pragma once
// Gathers the lines of a server-sent event stream into events: "data:" lines
// (one leading space dropped) are joined with line feeds, "event:" names the
// event (trimmed), lines starting with ":" are comments, other fields are
// ignored, and an empty line ends the event. An event without data is not
// delivered. An event still open when the body ends is simply never
// completed: the caller drops the reader with it.

#include <QString>
#include <optional>

namespace ketravo {

struct ServerSentEvent
{
    QString data;
    std::optional<QString> name;

    bool operator==(const ServerSentEvent&) const = default;
};

class ServerSentEventReader
{
public:
    // One line of the body, without its line end; the event it completes, if any.
    std::optional<ServerSentEvent> takeLine(const QString& line);

private:
    QString _data;
    int _dataLines = 0;
    std::optional<QString> _name;
};

} // namespace ketravo
