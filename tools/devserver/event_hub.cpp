/*
 * Carries events from publishing threads to the threads that write to clients. An event becomes
 * text, is appended to the queue of each matching stream and wakes the take that waits there. The
 * hub's mutex guards the subscriptions, and each stream's own mutex guards its queue and open
 * flag. sendRaw locks the hub first and then the stream, so a stream must not call into the hub
 * while holding its lock.
 */
#include "event_hub.h"

#include <algorithm>
#include <stdexcept>

namespace ketravo::devserver {

namespace {

std::string formatEvent(std::string_view type, std::string_view uid,
                        const std::optional<Json>& payload)
{
    // A line break would end the event line early and turn the rest into further lines of the
    // stream.
    if (type.find_first_of("\r\n") != std::string_view::npos) {
        throw std::invalid_argument("an event type must not contain a line break");
    }
    Json data{{"type", type}, {"uid", uid}};
    if (payload) {
        if (!payload->is_object()) {
            throw std::invalid_argument("an event payload must be a JSON object");
        }
        data["payload"] = *payload;
    }
    // The dump escapes every control character, so the data stays on one line.
    return "event: " + std::string(type) +
           "\ndata: " + data.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
}

} // namespace

bool EventStream::send(std::string_view text)
{
    {
        const std::lock_guard lock(_mutex);
        if (!_open) {
            return false;
        }
        _queued += text;
    }
    // Notified after the lock is released, so the woken reader need not wait for it.
    _changed.notify_all();
    return true;
}

void EventStream::close()
{
    {
        const std::lock_guard lock(_mutex);
        _open = false;
    }
    _changed.notify_all();
}

EventStream::Pending EventStream::take(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(_mutex);
    _changed.wait_for(lock, timeout, [this] { return !_queued.empty() || !_open; });
    // Text and flag are read under one lock, so open = false means that this text is the last. A
    // timeout gives empty text with open still true.
    Pending pending{std::move(_queued), _open};
    // A moved-from string has no guaranteed content, so it is emptied explicitly.
    _queued.clear();
    return pending;
}

std::shared_ptr<EventStream> EventHub::open(std::int64_t userId)
{
    auto stream = std::make_shared<EventStream>();
    const std::lock_guard lock(_mutex);
    _subscriptions.push_back({userId, stream});
    return stream;
}

void EventHub::remove(const std::shared_ptr<EventStream>& stream)
{
    const std::lock_guard lock(_mutex);
    std::erase_if(_subscriptions,
                  [&](const Subscription& subscription) { return subscription.stream == stream; });
}

std::size_t EventHub::publish(std::int64_t userId, std::string_view type, std::string_view uid,
                              const std::optional<Json>& payload)
{
    return sendRaw(userId, formatEvent(type, uid, payload));
}

std::size_t EventHub::sendRaw(std::int64_t userId, std::string_view text)
{
    const std::lock_guard lock(_mutex);
    // The counting also does the sending: send runs just for streams of this account, and a closed
    // one is not counted.
    return static_cast<std::size_t>(
        std::count_if(_subscriptions.begin(), _subscriptions.end(), [&](const Subscription& s) {
            return s.userId == userId && s.stream->send(text);
        }));
}

std::size_t EventHub::closeAll()
{
    std::vector<Subscription> closing;
    {
        const std::lock_guard lock(_mutex);
        // Takes the whole list out under the lock, so the streams are closed without holding it
        // and one opened meanwhile stays open.
        closing.swap(_subscriptions);
    }
    for (const Subscription& subscription : closing) {
        subscription.stream->close();
    }
    return closing.size();
}

} // namespace ketravo::devserver
