#pragma once
// A named event channel. The app end listens (sending "listen" with an argument) and
// cancels (sending "cancel"); the host end installs a stream handler whose sink pushes
// events for as long as a listener is attached. Events pushed with no listener are
// dropped.

#include "ketravo/runtime/binary_messenger.h"
#include "ketravo/runtime/channel_errors.h"

#include <functional>
#include <memory>
#include <optional>

namespace ketravo::runtime {

// Where the host end pushes events; inert once the listener has gone.
class EventSink
{
public:
    void success(const QVariant& event) const;
    void error(const QString& code, const QString& message, const QVariant& details = {}) const;
    void endOfStream() const;
    bool isActive() const;

private:
    friend class EventChannel;
    struct State;
    explicit EventSink(std::shared_ptr<State> state)
        : _state(std::move(state))
    {}
    std::shared_ptr<State> _state;
};

struct StreamHandler
{
    // Returns an error to refuse the listener.
    std::function<std::optional<PlatformError>(const QVariant& arguments, EventSink sink)> onListen;
    std::function<void(const QVariant& arguments)> onCancel;
};

// An attached listener on the app end; cancels when destroyed.
class EventSubscription
{
public:
    EventSubscription() = default;
    EventSubscription(EventSubscription&& other) noexcept;
    EventSubscription& operator=(EventSubscription&& other) noexcept;
    ~EventSubscription();

    void cancel();

private:
    friend class EventChannel;
    EventSubscription(MessengerEnd* messenger, QString channel, std::shared_ptr<bool> alive);
    MessengerEnd* _messenger = nullptr;
    QString _channel;
    std::shared_ptr<bool> _alive;
};

class EventChannel
{
public:
    using EventCallback = std::function<void(const QVariant& event)>;
    using ErrorCallback = std::function<void(const ChannelError& error)>;
    using DoneCallback = std::function<void()>;

    EventChannel(MessengerEnd& messenger, QString name);

    const QString& name() const { return _name; }

    // Host end: installs the stream handler (an empty one removes it).
    void setStreamHandler(StreamHandler handler);

    // App end: attaches a listener. A refused or unanswered "listen" reaches onError.
    [[nodiscard]] EventSubscription listen(QVariant arguments, EventCallback onEvent,
                                           ErrorCallback onError = {}, DoneCallback onDone = {});

private:
    MessengerEnd* _messenger;
    QString _name;
};

} // namespace ketravo::runtime
