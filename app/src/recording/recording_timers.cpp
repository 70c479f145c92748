/*
 * Implements the ticks and pauses on Qt timers. Each pause() call adds an entry holding a timer
 * and a completer, then waits on that completer until the timeout or the destructor completes it.
 * Finished entries stay in the list until the next pause() or the destructor.
 */
#include "recording/recording_timers.h"

#include "recording/completer.h"

#include <QTimer>

namespace ketravo {

namespace {

class QtTicker final : public RecordingTimers::Ticker
{
public:
    QtTicker(std::chrono::milliseconds period, std::function<void()> onTick)
    {
        _timer.setInterval(period);
        QObject::connect(&_timer, &QTimer::timeout, std::move(onTick));
        _timer.start();
    }

private:
    QTimer _timer;
};

} // namespace

std::unique_ptr<RecordingTimers::Ticker>
SystemRecordingTimers::startTicker(std::chrono::milliseconds period, std::function<void()> onTick)
{
    return std::make_unique<QtTicker>(period, std::move(onTick));
}

struct SystemRecordingTimers::Pause
{
    QTimer timer;
    Completer<bool> ended;
};

SystemRecordingTimers::SystemRecordingTimers() = default;

SystemRecordingTimers::~SystemRecordingTimers()
{
    // The list is taken out of the member first, so nothing resumed by a completion can change it
    // during the loop.
    for (const std::unique_ptr<Pause>& pause : std::exchange(_pauses, {})) {
        pause->ended.complete(false);
    }
}

QCoro::Task<void> SystemRecordingTimers::pause(std::chrono::milliseconds length)
{
    // Ended pauses go here rather than in their own timeout, which runs inside the timer.
    _pauses.remove_if(
        [](const std::unique_ptr<Pause>& ended) { return ended->ended.isCompleted(); });
    auto& pause = _pauses.emplace_back(std::make_unique<Pause>());
    // A copy that shares the outcome, so the waiting coroutine does not depend on the list entry.
    Completer<bool> ended = pause->ended;
    pause->timer.setSingleShot(true);
    QObject::connect(&pause->timer, &QTimer::timeout, [ended]() mutable { ended.complete(true); });
    pause->timer.start(length);
    co_await ended.future();
}

} // namespace ketravo
