#pragma once
// A stream of values that screens and services subscribe to instead of polling.
//
// A value stream (Replay::latest) keeps its latest value: a new subscriber gets it at
// once, and every subscriber gets each published value after that. A broadcast stream
// (Replay::none) keeps nothing and only passes published values on, for events and
// messages. A subscription ends when its context object is destroyed, or with the stream.
// Values published from inside a listener are queued and delivered in order once the
// current delivery has reached every subscriber.

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace ketravo {

enum class Replay
{
    latest,
    none,
};

template <typename T> class ChangeStream : public QObject
{
public:
    using Listener = std::function<void(const T&)>;

    explicit ChangeStream(Replay replay = Replay::latest, QObject* parent = nullptr)
        : QObject(parent)
        , _replay(replay)
    {}

    explicit ChangeStream(T initial, QObject* parent = nullptr)
        : ChangeStream(Replay::latest, parent)
    {
        _latest = std::make_shared<const T>(std::move(initial));
    }

    void subscribe(const QObject* context, Listener listener)
    {
        Q_ASSERT(context);
        auto subscriber = std::make_shared<Subscriber>(Subscriber{context, std::move(listener)});
        _subscribers.push_back(subscriber);
        QObject::connect(context, &QObject::destroyed, this,
                         [this, weak = std::weak_ptr(subscriber)] { _remove(weak.lock()); });
        if (_latest) {
            // Held here so that a publish from inside the listener cannot free it.
            const auto latest = _latest;
            subscriber->listener(*latest);
        }
    }

    void publish(T value)
    {
        auto shared = std::make_shared<const T>(std::move(value));
        if (_replay == Replay::latest) {
            _latest = shared;
        }
        _queue.push_back(std::move(shared));
        if (_delivering) {
            return;
        }
        _delivering = true;
        const QPointer<QObject> alive(this);
        while (!_queue.empty()) {
            const auto next = std::move(_queue.front());
            _queue.pop_front();
            if (!_deliver(*next, alive)) {
                return;
            }
        }
        _delivering = false;
    }

private:
    struct Subscriber
    {
        QPointer<const QObject> context;
        Listener listener;
        bool active = true;
    };

    // Returns false when a listener destroyed the stream.
    bool _deliver(const T& value, const QPointer<QObject>& alive)
    {
        const auto snapshot = _subscribers;
        for (const auto& subscriber : snapshot) {
            if (subscriber->active && subscriber->context) {
                subscriber->listener(value);
                if (!alive) {
                    return false;
                }
            }
        }
        return true;
    }

    void _remove(const std::shared_ptr<Subscriber>& subscriber)
    {
        if (!subscriber) {
            return;
        }
        subscriber->active = false;
        std::erase(_subscribers, subscriber);
    }

    Replay _replay;
    std::shared_ptr<const T> _latest;
    std::vector<std::shared_ptr<Subscriber>> _subscribers;
    std::deque<std::shared_ptr<const T>> _queue;
    bool _delivering = false;
};

} // namespace ketravo
