/*
 * The callback and the awaiter share one State through a shared_ptr, which the callback keeps
 * alive by itself. A reply that arrives during send() is stored and the coroutine does not
 * suspend; a later one resumes the stored waiter.
 */
#pragma once
// Turns the messenger's reply callback into something a coroutine can co_await.

#include "ketravo/runtime/binary_messenger.h"

#include <coroutine>
#include <memory>

namespace ketravo::runtime::detail {

class ReplyAwaiter
{
public:
    ReplyAwaiter()
        : _state(std::make_shared<State>())
    {}

    // The callback to hand to MessengerEnd::send.
    BinaryReply callback() const
    {
        return [state = _state](std::optional<QByteArray> reply) {
            state->reply = std::move(reply);
            state->arrived = true;
            if (state->waiter) {
                // Cleared before resuming, so a second reply cannot resume the same coroutine
                // again.
                std::exchange(state->waiter, nullptr).resume();
            }
        };
    }

    bool await_ready() const noexcept { return _state->arrived; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { _state->waiter = waiter; }
    std::optional<QByteArray> await_resume() { return std::move(_state->reply); }

private:
    struct State
    {
        std::optional<QByteArray> reply;
        bool arrived = false;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> _state;
};

} // namespace ketravo::runtime::detail
