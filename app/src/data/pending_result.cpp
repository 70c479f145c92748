#include "data/pending_result.h"

#include <QMetaObject>

namespace ketravo::detail {

void ResultHandOff::finish()
{
    std::lock_guard lock(_mutex);
    _finished = true;
    if (_receiver) {
        _wake();
    }
}

void ResultHandOff::suspend(std::coroutine_handle<> waiter)
{
    std::lock_guard lock(_mutex);
    // Lives on the waiting thread, so that the wake-up is delivered there.
    _receiver = new QObject;
    _waiter = waiter;
    if (_finished) {
        _wake();
    }
}

void ResultHandOff::release()
{
    QObject* receiver = nullptr;
    {
        std::lock_guard lock(_mutex);
        receiver = std::exchange(_receiver, nullptr);
    }
    // Runs inside the receiver's own queued call; Qt allows deleting the receiver there.
    delete receiver;
}

void ResultHandOff::_wake()
{
    QMetaObject::invokeMethod(
        _receiver, [waiter = _waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

} // namespace ketravo::detail
