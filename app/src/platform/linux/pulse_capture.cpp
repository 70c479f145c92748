/*
 * Runs a PulseAudio threaded main loop and turns its asynchronous calls into blocking ones: a
 * request is sent under the loop's lock, then the caller waits until a callback signals a change.
 * The constructor connects and finds the source and its rate, start() opens a record stream at
 * that rate, and _onRead passes samples on from the loop's thread. stop() takes down the stream,
 * the connection and the loop, so a capture cannot be started again afterwards.
 */
#include "platform/linux/pulse_capture.h"

#include <pulse/pulseaudio.h>

namespace ketravo {

namespace {

// In microseconds, so 20 ms.
constexpr pa_usec_t fragmentLength = 20000;

// Holds the client library's lock for one scope.
class Locked
{
public:
    explicit Locked(pa_threaded_mainloop* loop)
        : _loop(loop)
    {
        pa_threaded_mainloop_lock(_loop);
    }
    ~Locked() { pa_threaded_mainloop_unlock(_loop); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pa_threaded_mainloop* _loop;
};

void signalLoop(pa_threaded_mainloop* loop)
{
    // The 0 means the loop's thread does not wait for the woken thread to acknowledge.
    pa_threaded_mainloop_signal(loop, 0);
}

} // namespace

PulseCapture::PulseCapture(std::string source)
    : _source(std::move(source))
{
    _loop = pa_threaded_mainloop_new();
    if (!_loop || pa_threaded_mainloop_start(_loop) < 0) {
        if (_loop) {
            pa_threaded_mainloop_free(_loop);
        }
        throw PulseError("cannot start the sound server client");
    }
    try {
        _connect();
        _lookUpSource();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the loop and the context are
        // released here.
        stop();
        throw;
    }
}

PulseCapture::~PulseCapture()
{
    stop();
}

void PulseCapture::_connect()
{
    const Locked lock(_loop);
    _context = pa_context_new(pa_threaded_mainloop_get_api(_loop), "Ketravo");
    if (!_context) {
        throw PulseError("cannot create a sound server context");
    }
    pa_context_set_state_callback(
        _context,
        [](pa_context*, void* loop) { signalLoop(static_cast<pa_threaded_mainloop*>(loop)); },
        _loop);
    // With this flag no sound server is launched when none is running; the connection fails
    // instead.
    if (pa_context_connect(_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        _fail("connect");
    }
    // The state is read again after every wake-up, since a signal only says that something
    // changed. Waiting releases the loop's lock, which lets the loop's thread make progress.
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(_context);
        if (state == PA_CONTEXT_READY) {
            return;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            _fail("connect");
        }
        pa_threaded_mainloop_wait(_loop);
    }
}

void PulseCapture::_lookUpSource()
{
    const Locked lock(_loop);
    if (_source.empty()) {
        // The callback runs on the loop's thread while this one waits, so it can write _source
        // without a further lock.
        pa_operation* operation = pa_context_get_server_info(
            _context,
            [](pa_context*, const pa_server_info* info, void* self) {
                auto* capture = static_cast<PulseCapture*>(self);
                if (info && info->default_source_name) {
                    capture->_source = info->default_source_name;
                }
                signalLoop(capture->_loop);
            },
            this);
        _waitFor(operation);
        if (_source.empty()) {
            throw PulseError("the sound server has no default source");
        }
    }
    pa_operation* operation = pa_context_get_source_info_by_name(
        _context, _source.c_str(),
        [](pa_context*, const pa_source_info* info, int, void* self) {
            auto* capture = static_cast<PulseCapture*>(self);
            // The answer is a list: one call with the source, then one with null that ends it. An
            // unknown name brings only a null, so _rate stays 0 and the check below throws.
            if (info) {
                capture->_rate = info->sample_spec.rate;
            }
            signalLoop(capture->_loop);
        },
        this);
    _waitFor(operation);
    if (_rate <= 0) {
        throw PulseError("no source named " + _source);
    }
}

void PulseCapture::_waitFor(pa_operation* operation)
{
    if (!operation) {
        _fail("query");
    }
    // A lost connection cancels the operation, which ends this loop too; _lookUpSource then finds
    // its value unset and throws.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        pa_threaded_mainloop_wait(_loop);
    }
    pa_operation_unref(operation);
}

void PulseCapture::start(Samples onSamples)
{
    const Locked lock(_loop);
    // Set before the stream connects, so the first fragment already finds its receiver.
    _onSamples = std::move(onSamples);
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(_rate), 1};
    _stream = pa_stream_new(_context, "Voice note", &spec, nullptr);
    if (!_stream) {
        _fail("stream");
    }
    pa_stream_set_state_callback(
        _stream,
        [](pa_stream*, void* loop) { signalLoop(static_cast<pa_threaded_mainloop*>(loop)); },
        _loop);
    pa_stream_set_read_callback(_stream, &PulseCapture::_onRead, this);
    pa_buffer_attr attributes{};
    // The largest value leaves the maximum buffer length to the server.
    attributes.maxlength = static_cast<uint32_t>(-1);
    // At 48000 Hz, 20 ms are 960 samples of 4 bytes, so 3840 bytes.
    attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(fragmentLength, &spec));
    if (pa_stream_connect_record(_stream, _source.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) <
        0) {
        _fail("record");
    }
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(_stream);
        if (state == PA_STREAM_READY) {
            return;
        }
        if (!PA_STREAM_IS_GOOD(state)) {
            _fail("record");
        }
        pa_threaded_mainloop_wait(_loop);
    }
}

// Called with the loop's lock held, so a slow receiver holds up the whole connection.
void PulseCapture::_onRead(pa_stream* stream, std::size_t, void* self)
{
    auto* capture = static_cast<PulseCapture*>(self);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        // An empty buffer was not really peeked, so it must not be dropped either.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
            return;
        }
        // A hole in the stream comes without data; it is skipped.
        if (data && capture->_onSamples) {
            capture->_onSamples(static_cast<const float*>(data), bytes / sizeof(float));
        }
        // Needed for holes too: without the drop, the next peek would return the same fragment.
        pa_stream_drop(stream);
    }
}

void PulseCapture::stop()
{
    // A second call does nothing, such as the destructor's after an explicit stop().
    if (!_loop) {
        return;
    }
    {
        const Locked lock(_loop);
        if (_stream) {
            // Callbacks are removed first, so disconnecting cannot call back into this object.
            pa_stream_set_read_callback(_stream, nullptr, nullptr);
            pa_stream_set_state_callback(_stream, nullptr, nullptr);
            pa_stream_disconnect(_stream);
            pa_stream_unref(_stream);
            _stream = nullptr;
        }
        if (_context) {
            pa_context_set_state_callback(_context, nullptr, nullptr);
            pa_context_disconnect(_context);
            pa_context_unref(_context);
            _context = nullptr;
        }
    }
    // Called outside the locked scope above: it waits for the loop's thread to end, and that
    // thread needs the lock to get there.
    pa_threaded_mainloop_stop(_loop);
    pa_threaded_mainloop_free(_loop);
    _loop = nullptr;
}

void PulseCapture::_fail(const std::string& step) const
{
    // Callers hold the loop's lock, since the error is read from the shared context.
    const int error = _context ? pa_context_errno(_context) : PA_ERR_UNKNOWN;
    throw PulseError(step + ": " + pa_strerror(error));
}

} // namespace ketravo
