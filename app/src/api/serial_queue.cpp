#include "api/serial_queue.h"

#include <QMetaObject>

namespace ketravo {

SerialQueue::Turn::~Turn()
{
    if (_queue) {
        _queue->_leave();
    }
}

bool SerialQueue::Awaiter::await_ready()
{
    if (_queue._busy) {
        return false;
    }
    _queue._busy = true;
    return true;
}

void SerialQueue::Awaiter::await_suspend(std::coroutine_handle<> waiter)
{
    _queue._waiting.push_back(waiter);
}

void SerialQueue::_leave()
{
    if (_waiting.empty()) {
        _busy = false;
        return;
    }
    // The queue stays busy: the turn passes straight to the next waiter.
    const std::coroutine_handle<> next = _waiting.front();
    _waiting.pop_front();
    QMetaObject::invokeMethod(
        this, [next] { next.resume(); }, Qt::QueuedConnection);
}

} // namespace ketravo
