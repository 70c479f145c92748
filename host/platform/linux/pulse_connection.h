#pragma once
// One connection to the PulseAudio server (PipeWire serves the same protocol),
// with its own event thread. Queries block the calling thread until the server
// answers, so they are made from worker threads, never from the main thread, and
// never from the connection's own thread (its callbacks).
//
// Failures throw `PulseError`, whose text is what the recorder's channel reports:
// "noSoundServer" when no server answers, "noMonitorSource" when the default
// sink has no monitor, otherwise the server's own description of the error.

#include <stdexcept>
#include <string>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

namespace ketravo::host {

class PulseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct PulseDefaults
{
    std::string sink;   ///< empty when the server has no default sink
    std::string source; ///< empty when the server has no default source
};

class PulseConnection
{
public:
    explicit PulseConnection(const char* clientName);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* loop() const { return _loop; }
    pa_context* context() const { return _context; }

    /// Holds the connection's lock: needed around every call into the context or its streams.
    class Lock
    {
    public:
        explicit Lock(const PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* _loop;
    };

    /// With the lock held: waits until `operation` has finished, then releases it.
    void wait(pa_operation* operation) const;
    /// With the lock held: the server's error as a `PulseError`.
    [[noreturn]] void fail() const;

    PulseDefaults defaults() const;
    /// The monitor source of the default sink; throws "noMonitorSource" when there is none.
    std::string defaultMonitorSource() const;

private:
    void _close();

    pa_threaded_mainloop* _loop = nullptr;
    pa_context* _context = nullptr;
};

} // namespace ketravo::host
