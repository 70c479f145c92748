#pragma once
// co_await nextEmission(sender, &Sender::signal): waits for the next emission
// of a signal and resumes the coroutine once from the event loop, however
// often the signal fires before that. The wait also ends when the sender is
// destroyed, so check the sender afterwards.
//
// QCoro's signal awaiter queues one call per emission and leaves the extra
// ones pointing at an awaiter that no longer exists; signals that can fire
// several times in one turn of the loop must be awaited with this instead.

#include <QObject>
#include <QPointer>
#include <coroutine>
#include <memory>

namespace ketravo {

template <typename Sender, typename Signal> class NextEmission
{
public:
    NextEmission(Sender* sender, Signal signal)
        : _sender(sender)
        , _signal(signal)
    {}

    bool await_ready() const noexcept { return _sender.isNull(); }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        // The receiver lives exactly as long as this awaiter: calls queued
        // for it are discarded with it if the coroutine is destroyed first.
        _receiver = std::make_unique<QObject>();
        const auto resumeOnce = [this, awaiting] {
            if (!_resumed) {
                _resumed = true;
                awaiting.resume();
            }
        };
        const auto type = Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection);
        QObject::connect(_sender.data(), _signal, _receiver.get(), resumeOnce, type);
        QObject::connect(_sender.data(), &QObject::destroyed, _receiver.get(), resumeOnce, type);
    }

    void await_resume() const noexcept {}

private:
    QPointer<Sender> _sender;
    Signal _signal;
    std::unique_ptr<QObject> _receiver;
    bool _resumed = false;
};

template <typename Sender, typename Signal>
NextEmission<Sender, Signal> nextEmission(Sender* sender, Signal signal)
{
    return NextEmission<Sender, Signal>(sender, signal);
}

} // namespace ketravo
