#pragma once
// One microphone capture through the PulseAudio client API (PipeWire serves it too): a
// connection to the sound server, the source to record (the server's default unless one is
// named), and a record stream at the source's own rate, one channel of float samples, asking
// for 20 ms fragments so that samples arrive steadily instead of seconds late. No gain
// control, echo cancellation or noise suppression is applied. Samples are handed over on the
// client library's own thread. Construction and start block until the server has answered,
// so callers keep them off the UI thread. Failures throw PulseError with the server's text.

#include <functional>
#include <stdexcept>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;

namespace ketravo {

class PulseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class PulseCapture
{
public:
    using Samples = std::function<void(const float* samples, std::size_t count)>;

    // Connects and looks the source up.
    explicit PulseCapture(std::string source = {});
    ~PulseCapture();
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    const std::string& sourceName() const { return _source; }
    double sampleRate() const { return _rate; }

    void start(Samples onSamples);
    // Ends the stream; no samples are handed over after it returns.
    void stop();

private:
    void _connect();
    void _lookUpSource();
    void _waitFor(pa_operation* operation);
    [[noreturn]] void _fail(const std::string& step) const;
    static void _onRead(pa_stream* stream, std::size_t bytes, void* self);

    pa_threaded_mainloop* _loop = nullptr;
    pa_context* _context = nullptr;
    pa_stream* _stream = nullptr;
    std::string _source;
    double _rate = 0;
    Samples _onSamples;
};

} // namespace ketravo
