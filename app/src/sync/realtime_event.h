#pragma once
// What one server-sent event of the realtime stream means: the data is a JSON
// object with a `type` (falling back to the event's name, then to the empty
// text), a non-empty `uid` and optionally a `payload` object. Data that is not
// JSON or has no uid is dropped with a warning to log, JSON that is not an
// object is dropped silently, and a `type` or `uid` that is present but not a
// text throws MalformedRealtimeEvent: the server is then not speaking the
// protocol, and the stream fails. A JSON null counts as absent. JSON nested
// too deep counts as bad JSON, an event over the size limit is dropped with a
// warning, and a warning quotes at most an excerpt of the event.

#include "api/response_body.h"
#include "sync/sse_reader.h"

#include <QString>
#include <optional>
#include <stdexcept>
#include <variant>

namespace ketravo {

struct RealtimeEvent
{
    QString type;
    QString uid;
    std::optional<Json> payload;

    bool operator==(const RealtimeEvent&) const = default;
};

// An event that is not routed, with the line to log when it deserves one.
struct DroppedRealtimeEvent
{
    std::optional<QString> warning;

    bool operator==(const DroppedRealtimeEvent&) const = default;
};

using DecodedRealtimeEvent = std::variant<RealtimeEvent, DroppedRealtimeEvent>;

class MalformedRealtimeEvent : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Throws MalformedRealtimeEvent.
DecodedRealtimeEvent decodeRealtimeEvent(const ServerSentEvent& event);

} // namespace ketravo
