#pragma once
// Keeps the home shell's data fresh: a sync cycle at start, on every tick of a 30-second
// timer and whenever the application becomes active again, and the server event stream
// running while the application is not hidden. Cycles are started without waiting, so
// they may overlap. On Linux, hidden means the main window is hidden to the tray or
// minimised; resumed means it is shown and active again.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace ketravo {

enum class AppLifecycle
{
    resumed,
    inactive,
    hidden,
};

AppLifecycle appLifecycleFor(bool windowVisible, bool minimized, bool active);

class HomeSyncDriver : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultPeriod{30000};

    struct Hooks
    {
        std::function<void()> startEvents;
        std::function<void()> stopEvents;
        std::function<QCoro::Task<void>()> runCycle;
    };

    explicit HomeSyncDriver(Hooks hooks, std::chrono::milliseconds period = defaultPeriod,
                            QObject* parent = nullptr);
    // Stops the event stream and the timer.
    ~HomeSyncDriver() override;

    // Runs a cycle, starts the timer and the event stream.
    void start();
    // Resumed starts the event stream and runs a cycle; hidden stops the stream; inactive
    // changes nothing. A state reported twice in a row counts once.
    void setLifecycle(AppLifecycle state);

private:
    void _runCycle();

    Hooks _hooks;
    QTimer _timer;
    AppLifecycle _state = AppLifecycle::resumed;
    bool _started = false;
};

} // namespace ketravo
