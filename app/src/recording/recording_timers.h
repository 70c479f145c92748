#pragma once
// The time a recording depends on: the one-second tick of the elapsed counter and the
// pauses behind the time limits of stopping and of the draft transcript. The system one
// runs on Qt timers; tests hand in one they move by hand, so no test sleeps.

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <list>
#include <memory>

namespace ketravo {

class RecordingTimers
{
public:
    // A repeating tick; it stops when the handle is destroyed.
    class Ticker
    {
    public:
        virtual ~Ticker() = default;
    };

    virtual ~RecordingTimers() = default;

    virtual std::unique_ptr<Ticker> startTicker(std::chrono::milliseconds period,
                                                std::function<void()> onTick) = 0;
    // Completes after `length`.
    virtual QCoro::Task<void> pause(std::chrono::milliseconds length) = 0;
};

// On Qt timers. Pauses still running when the timers go end then, so that nothing waits on
// a timer that no longer exists.
class SystemRecordingTimers final : public RecordingTimers
{
public:
    SystemRecordingTimers();
    ~SystemRecordingTimers() override;
    SystemRecordingTimers(const SystemRecordingTimers&) = delete;
    SystemRecordingTimers& operator=(const SystemRecordingTimers&) = delete;

    std::unique_ptr<Ticker> startTicker(std::chrono::milliseconds period,
                                        std::function<void()> onTick) override;
    QCoro::Task<void> pause(std::chrono::milliseconds length) override;

private:
    struct Pause;
    std::list<std::unique_ptr<Pause>> _pauses;
};

} // namespace ketravo
