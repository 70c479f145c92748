#pragma once
// Keeps one long-lived GET "/api/v1/events" open through the authenticated
// client while running, reads its server-sent events and hands each note or
// task event to its repository, without waiting for it. A stream that ends is
// reopened after 1 s; failures are retried after 1, 2, 4, 8, 16, 30, 30 … s.
// The server sends a keep-alive every 15 s, so a stream that stays silent for
// 45 s is taken for a dropped connection (a half-open one never ends by
// itself) and fails like any other. Over-long lines and events are dropped
// with a warning and the stream goes on.
// The events only speed things up: the job queue's pulls stay complete.
//
// Every start() begins a loop bound to a new generation. A loop whose
// generation is no longer the current one (stop() and start() came while it
// waited for its cancelled request or its back-off) ends at its next check
// without touching the state of the loop that replaced it, so there is never
// more than one loop reading.
//
// Events are applied without waiting for them; eventsApplied() lets whoever ends
// the session wait, after stop(), until none of them still writes.

#include "api/http_client.h"
#include "core/lifetime.h"
#include "core/pending_work.h"
#include "sync/realtime_event.h"
#include "sync/server_event_target.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

namespace ketravo {

class RealtimeSync : public QObject
{
public:
    // The pause between connection attempts; tests replace the timer.
    using Delay = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    static constexpr std::chrono::seconds firstBackOff{1};
    static constexpr std::chrono::seconds longestBackOff{30};
    static constexpr std::chrono::seconds silenceLimit{45};

    // The client and both targets outlive this object; tests shorten the silence limit.
    RealtimeSync(HttpClient& authenticated, ServerEventTarget& notes, ServerEventTarget& tasks,
                 Delay delay = &RealtimeSync::waitOnTimer,
                 std::chrono::milliseconds silence = silenceLimit);
    ~RealtimeSync() override;

    RealtimeSync(const RealtimeSync&) = delete;
    RealtimeSync& operator=(const RealtimeSync&) = delete;

    // Begins the run loop unless it is running already; returns at once.
    void start();
    // Ends the run loop and cancels the request in flight.
    void stop();
    bool isRunning() const { return _running; }
    // Completes when every event handed to a repository so far has been applied.
    QCoro::Task<void> eventsApplied();

    static QCoro::Task<void> waitOnTimer(std::chrono::milliseconds pause);

private:
    QCoro::Task<void> _run(quint64 generation);
    // One stream, from the request to the end of its body; throws when it fails.
    QCoro::Task<void> _streamOnce(quint64 generation);
    void _dispatch(const ServerSentEvent& event);
    // An old loop must not touch the state; a current one may, also after stop().
    bool _isCurrent(quint64 generation) const { return generation == _generation; }
    bool _shouldGoOn(quint64 generation) const { return _running && _isCurrent(generation); }

    HttpClient& _http;
    ServerEventTarget& _notes;
    ServerEventTarget& _tasks;
    Delay _delay;
    std::chrono::milliseconds _silence;
    bool _running = false;
    quint64 _generation = 0;
    std::shared_ptr<CancelToken> _cancel;
    std::chrono::seconds _backOff = firstBackOff;
    std::shared_ptr<PendingWork> _applying = PendingWork::create();
    Lifetime _lifetime{"RealtimeSync"};
};

} // namespace ketravo
