#pragma once
// Lets asynchronous handlers run one at a time in arrival order: each awaits
// enter() and holds the returned Turn until it is done; the next waiter is
// resumed from the event loop once the Turn ends (also when it ends by an
// exception), never from inside the handler that is finishing.

#include <QObject>
#include <QPointer>
#include <coroutine>
#include <deque>

namespace ketravo {

class SerialQueue : public QObject
{
public:
    class Turn
    {
    public:
        explicit Turn(SerialQueue* queue)
            : _queue(queue)
        {}
        Turn(Turn&& other) noexcept
            : _queue(other._queue)
        {
            other._queue = nullptr;
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn();

    private:
        // Guarded: the queue may be gone when a turn ends after its owner was destroyed.
        QPointer<SerialQueue> _queue;
    };

    class Awaiter
    {
    public:
        explicit Awaiter(SerialQueue& queue)
            : _queue(queue)
        {}
        bool await_ready();
        void await_suspend(std::coroutine_handle<> waiter);
        Turn await_resume() { return Turn(&_queue); }

    private:
        SerialQueue& _queue;
    };

    Awaiter enter() { return Awaiter(*this); }

private:
    void _leave();

    bool _busy = false;
    std::deque<std::coroutine_handle<>> _waiting;
};

} // namespace ketravo
