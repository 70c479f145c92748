/*
 * Opens a PulseAudio context on a threaded mainloop and turns the library's asynchronous queries
 * into blocking calls. A caller takes the lock, starts an operation and sleeps on the loop; the
 * callback, running on the loop's own thread, stores its answer in a struct on the caller's stack
 * and signals, and the caller wakes to check again. The constructor waits for the connection in
 * the same way, so a constructed object has been ready at least once.
 */
#include "pulse_connection.h"

#include <pulse/pulseaudio.h>

namespace ketravo::host {

namespace {

void signalLoop(pa_threaded_mainloop* loop)
{
    pa_threaded_mainloop_signal(loop, 0);
}

} // namespace

PulseConnection::PulseConnection(const char* clientName)
    : _loop(pa_threaded_mainloop_new())
{
    if (!_loop) {
        throw PulseError("noSoundServer");
    }
    _context = pa_context_new(pa_threaded_mainloop_get_api(_loop), clientName);
    // A constructor that throws does not get its destructor run, so the failure paths release by
    // hand; here the loop is not running and needs no stop.
    if (!_context || pa_threaded_mainloop_start(_loop) < 0) {
        if (_context) {
            pa_context_unref(_context);
        }
        pa_threaded_mainloop_free(_loop);
        throw PulseError("noSoundServer");
    }
    bool ready = false;
    {
        Lock lock(*this);
        pa_context_set_state_callback(
            _context,
            [](pa_context*, void* loop) { signalLoop(static_cast<pa_threaded_mainloop*>(loop)); },
            _loop);
        if (pa_context_connect(_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            // The state is read before the first wait, under the lock, so no change slips in
            // between. Waiting gives up the lock while asleep.
            for (;;) {
                const pa_context_state_t state = pa_context_get_state(_context);
                if (state == PA_CONTEXT_READY) {
                    ready = true;
                    break;
                }
                if (!PA_CONTEXT_IS_GOOD(state)) {
                    break;
                }
                pa_threaded_mainloop_wait(_loop);
            }
        }
    }
    if (!ready) {
        _close();
        throw PulseError("noSoundServer");
    }
}

PulseConnection::~PulseConnection()
{
    _close();
}

void PulseConnection::_close()
{
    if (!_loop) {
        return;
    }
    {
        // The lock must be gone before the loop is stopped: stopping joins the event thread, which
        // may need the lock to finish.
        Lock lock(*this);
        pa_context_set_state_callback(_context, nullptr, nullptr);
        pa_context_disconnect(_context);
    }
    pa_threaded_mainloop_stop(_loop);
    pa_context_unref(_context);
    pa_threaded_mainloop_free(_loop);
    _loop = nullptr;
    _context = nullptr;
}

PulseConnection::Lock::Lock(const PulseConnection& connection)
    : _loop(connection._loop)
{
    pa_threaded_mainloop_lock(_loop);
}

PulseConnection::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(_loop);
}

void PulseConnection::wait(pa_operation* operation) const
{
    // A null operation means the request could not be issued, so the context's error is thrown at
    // once.
    if (!operation) {
        fail();
    }
    // Context state changes signal the same loop, so a wake-up proves nothing until the
    // operation's own state is checked.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        pa_threaded_mainloop_wait(_loop);
    }
    pa_operation_unref(operation);
}

void PulseConnection::fail() const
{
    if (pa_context_get_state(_context) != PA_CONTEXT_READY) {
        throw PulseError("noSoundServer");
    }
    throw PulseError(pa_strerror(pa_context_errno(_context)));
}

PulseDefaults PulseConnection::defaults() const
{
    struct Query
    {
        pa_threaded_mainloop* loop;
        PulseDefaults defaults;
    } query{_loop, {}};
    Lock lock(*this);
    wait(pa_context_get_server_info(
        _context,
        [](pa_context*, const pa_server_info* info, void* data) {
            // The server info is valid only during the callback, hence the copies into strings.
            auto* query = static_cast<Query*>(data);
            if (info) {
                query->defaults.sink = info->default_sink_name ? info->default_sink_name : "";
                query->defaults.source = info->default_source_name ? info->default_source_name : "";
            }
            signalLoop(query->loop);
        },
        &query));
    return query.defaults;
}

std::string PulseConnection::defaultMonitorSource() const
{
    const std::string sink = defaults().sink;
    if (sink.empty()) {
        throw PulseError("noMonitorSource");
    }
    struct Query
    {
        pa_threaded_mainloop* loop;
        std::string monitor;
    } query{_loop, {}};
    Lock lock(*this);
    wait(pa_context_get_sink_info_by_name(
        _context, sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int, void* data) {
            auto* query = static_cast<Query*>(data);
            // Called once with the sink and again with null info at the end; the second call
            // leaves the name in place. An unknown sink leaves it empty.
            if (info && info->monitor_source != PA_INVALID_INDEX && info->monitor_source_name) {
                query->monitor = info->monitor_source_name;
            }
            signalLoop(query->loop);
        },
        &query));
    if (query.monitor.empty()) {
        throw PulseError("noMonitorSource");
    }
    return query.monitor;
}

} // namespace ketravo::host
