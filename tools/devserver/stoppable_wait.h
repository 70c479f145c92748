#pragma once
// Waiting that ends early when the server stops, so a delayed answer or an
// open stream never holds up shutdown.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace ketravo::devserver {

// Waits for the duration; false when a stop was requested before it elapsed.
inline bool waitUnlessStopped(const std::stop_token& stop, std::chrono::milliseconds duration)
{
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    wakeUp.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

} // namespace ketravo::devserver
