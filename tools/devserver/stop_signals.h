#pragma once
// Runs a callback when SIGINT or SIGTERM arrives. The signals are blocked in
// every thread and taken by one waiting thread with sigwait, so the callback
// runs as ordinary code rather than inside a signal handler.

#include <atomic>
#include <functional>
#include <thread>

namespace ketravo::devserver {

class StopSignals
{
public:
    // Must run before any other thread starts: threads inherit the signal mask.
    static void block();

    explicit StopSignals(std::function<void()> onSignal);
    // Ends the waiting thread without calling the callback when no signal came.
    ~StopSignals();

    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    std::atomic<bool> _closing = false;
    std::thread _waiter;
};

} // namespace ketravo::devserver
