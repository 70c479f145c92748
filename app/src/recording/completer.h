#pragma once
// A result handed over later: one side completes it (with a value or a failure), the other
// awaits future(). The first completion wins; later ones are dropped, so a late answer can
// never overwrite one already delivered. Copies share the same result.

#include <QCoro/QCoroTask>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace ketravo {

template <typename T> class Completer
{
public:
    bool isCompleted() const { return _state->done; }

    void complete(T value)
    {
        if (_state->done) {
            return;
        }
        _state->value.emplace(std::move(value));
        _finish();
    }

    void fail(std::exception_ptr error)
    {
        if (_state->done) {
            return;
        }
        _state->error = std::move(error);
        _finish();
    }

    // Awaited by one caller at most.
    QCoro::Task<T> future() const
    {
        const std::shared_ptr<State> state = _state;
        co_await Awaiter{state.get()};
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        co_return std::move(*state->value);
    }

private:
    struct State
    {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
        std::coroutine_handle<> waiter;
    };

    struct Awaiter
    {
        State* state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> awaiting) noexcept { state->waiter = awaiting; }
        void await_resume() const noexcept {}
    };

    void _finish()
    {
        _state->done = true;
        if (const std::coroutine_handle<> waiter = std::exchange(_state->waiter, {})) {
            waiter.resume();
        }
    }

    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace ketravo
