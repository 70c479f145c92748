#pragma once
// Carries the outcome of a database job from the database thread to the coroutine that
// waits for it. The coroutine is always resumed from its own thread's event loop, never
// from the database thread, and never directly inside the call that queued the job; so
// a change notification posted before the outcome is always seen first. Nothing here
// refers to AppDatabase: a waiting coroutine still gets its outcome when the database
// object is gone.

#include <QCoro/QCoroTask>
#include <QObject>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace ketravo::detail {

class ResultHandOff
{
public:
    // Database thread: the outcome is set; wake the waiter.
    void finish();
    // Waiting thread: park `waiter` until finish().
    void suspend(std::coroutine_handle<> waiter);
    // Waiting thread: the waiter has resumed; drop what woke it.
    void release();

protected:
    std::mutex _mutex;

private:
    void _wake();

    bool _finished = false;
    QObject* _receiver = nullptr;
    std::coroutine_handle<> _waiter;
};

template <typename T> class PendingResult : public ResultHandOff
{
public:
    void set(T value) { _value.emplace(std::move(value)); }
    void fail(std::exception_ptr error)
    {
        _value.reset();
        _error = std::move(error);
    }

    T take()
    {
        std::lock_guard lock(_mutex);
        if (_error) {
            std::rethrow_exception(_error);
        }
        return std::move(*_value);
    }

private:
    std::optional<T> _value;
    std::exception_ptr _error;
};

template <> class PendingResult<void> : public ResultHandOff
{
public:
    void fail(std::exception_ptr error) { _error = std::move(error); }

    void take()
    {
        std::lock_guard lock(_mutex);
        if (_error) {
            std::rethrow_exception(_error);
        }
    }

private:
    std::exception_ptr _error;
};

class ResultAwaiter
{
public:
    explicit ResultAwaiter(ResultHandOff& handOff)
        : _handOff(&handOff)
    {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) { _handOff->suspend(waiter); }
    void await_resume() const { _handOff->release(); }

private:
    ResultHandOff* _handOff;
};

template <typename T> QCoro::Task<T> awaitResult(std::shared_ptr<PendingResult<T>> pending)
{
    co_await ResultAwaiter(*pending);
    if constexpr (std::is_void_v<T>) {
        pending->take();
    } else {
        co_return pending->take();
    }
}

} // namespace ketravo::detail
