#include "recording/recording_timers.h"

#include <QCoro/QCoroTimer>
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

QCoro::Task<void> SystemRecordingTimers::pause(std::chrono::milliseconds length)
{
    co_await QCoro::sleepFor(length);
}

} // namespace ketravo
