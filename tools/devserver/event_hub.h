#pragma once
// The open event streams of GET /api/v1/events, by account, and the one way
// routes tell clients about a change: EventHub::publish. Each stream is a
// queue of text that the stream's connection thread writes out; the hub only
// queues, so publishing never waits on a slow client. Thread-safe throughout.

#include "json_envelope.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ketravo::devserver {

// One client's stream: text queued by the hub, taken by the connection writing it.
class EventStream
{
public:
    // Queues the text; false once the stream is closed.
    bool send(std::string_view text);
    // Ends the stream after what is already queued has been taken.
    void close();

    struct Pending
    {
        std::string text; // everything queued, oldest first; empty when nothing came
        bool open = true; // false: nothing more will come
    };
    // Waits up to the timeout for queued text or the close, whichever comes first.
    Pending take(std::chrono::milliseconds timeout);

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::string _queued;
    bool _open = true;
};

class EventHub
{
public:
    // A new stream for the account; it receives until closed or removed.
    std::shared_ptr<EventStream> open(std::int64_t userId);
    // Forgets the stream (its client is gone or its answer is over).
    void remove(const std::shared_ptr<EventStream>& stream);

    // Sends "event: <type>\ndata: {"type","uid","payload"}\n\n" (the data on
    // one line) to every open stream of the account and returns the number of
    // streams reached. payload is left out when absent. Throws
    // std::invalid_argument for a payload that is not an object or a type
    // with a line break.
    std::size_t publish(std::int64_t userId, std::string_view type, std::string_view uid,
                        const std::optional<Json>& payload = std::nullopt);
    // Sends the text unchanged to every open stream of the account; returns the number reached.
    std::size_t sendRaw(std::int64_t userId, std::string_view text);
    // Closes and forgets every stream; returns how many there were.
    std::size_t closeAll();

private:
    struct Subscription
    {
        std::int64_t userId;
        std::shared_ptr<EventStream> stream;
    };

    std::mutex _mutex;
    std::vector<Subscription> _subscriptions;
};

} // namespace ketravo::devserver
