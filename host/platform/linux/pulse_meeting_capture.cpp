/*
 * Records two PulseAudio streams side by side over one connection. The constructor resolves both
 * source names, creates both track files, then opens the streams one after the other, waiting
 * until each is ready. From then on the connection's thread calls the read callback with the lock
 * held, which drains the stream into its own file. Stopping takes the same lock to detach the
 * callbacks, so a file is released only when no read can still reach it.
 */
#include "pulse_meeting_capture.h"

#include <pulse/pulseaudio.h>

namespace ketravo::host {

PulseMeetingCapture::PulseMeetingCapture(const MeetingTrackPair& tracks,
                                         BufferCallback onMicrophoneBuffer)
    : _connection("Ketravo meeting recorder")
{
    const std::string monitor = _connection.defaultMonitorSource();
    const std::string microphone = _connection.defaults().source;
    if (microphone.empty()) {
        throw PulseError("noMicrophone");
    }
    try {
        _microphone.file = std::make_unique<TrackFile>(tracks.microphone);
        _system.file = std::make_unique<TrackFile>(tracks.system);
    } catch (const std::runtime_error& error) {
        throw PulseError(error.what());
    }
    // Reads can start while the second stream is still opening, so the files and this callback are
    // in place before the first one connects.
    _microphone.onBuffer = std::move(onMicrophoneBuffer);
    try {
        _open(_microphone, "Meeting microphone", microphone);
        _open(_system, "Meeting system audio", monitor);
    } catch (...) {
        // The destructor does not run after a throw from here. _stop copes with a stream that was
        // never opened.
        _stop(_microphone);
        _stop(_system);
        throw;
    }
}

PulseMeetingCapture::~PulseMeetingCapture()
{
    _stop(_microphone);
    _stop(_system);
}

void PulseMeetingCapture::_open(Stream& stream, const char* name, const std::string& source)
{
    // One channel of 32-bit floats: 20 ms at 48000 Hz is 960 samples, or 3840 bytes per fragment.
    static const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, 1};
    // Small fragments: with the server's default the reads lag by seconds.
    const auto fragment =
        static_cast<std::uint32_t>(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &spec));
    // The last field is the fragment size; -1 leaves the others to the server.
    const pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                    static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                    fragment};
    PulseConnection::Lock lock(_connection);
    stream.stream = pa_stream_new(_connection.context(), name, &spec, nullptr);
    if (!stream.stream) {
        _connection.fail();
    }
    pa_stream_set_state_callback(
        stream.stream,
        [](pa_stream*, void* loop) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        },
        _connection.loop());
    pa_stream_set_read_callback(stream.stream, &PulseMeetingCapture::_read, &stream);
    if (pa_stream_connect_record(stream.stream, source.c_str(), &attributes,
                                 PA_STREAM_ADJUST_LATENCY) < 0) {
        _connection.fail();
    }
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(stream.stream);
        if (state == PA_STREAM_READY) {
            return;
        }
        // On failure the stream pointer stays set, and the constructor's handler releases it once
        // this lock is gone.
        if (!PA_STREAM_IS_GOOD(state)) {
            _connection.fail();
        }
        pa_threaded_mainloop_wait(_connection.loop());
    }
}

void PulseMeetingCapture::_stop(Stream& stream)
{
    if (stream.stream) {
        PulseConnection::Lock lock(_connection);
        pa_stream_set_read_callback(stream.stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream.stream, nullptr, nullptr);
        pa_stream_disconnect(stream.stream);
        pa_stream_unref(stream.stream);
        stream.stream = nullptr;
    }
    stream.file.reset();
}

void PulseMeetingCapture::_read(pa_stream* pulseStream, std::size_t, void* data)
{
    auto& stream = *static_cast<Stream*>(data);
    while (pa_stream_readable_size(pulseStream) > 0) {
        const void* samples = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(pulseStream, &samples, &bytes) < 0) {
            return;
        }
        // A hole in the stream (no data, bytes > 0) is skipped.
        if (samples && bytes > 0) {
            const auto* floats = static_cast<const float*>(samples);
            const std::size_t count = bytes / sizeof(float);
            stream.file->append(floats, count);
            if (stream.onBuffer) {
                stream.onBuffer(floats, count);
            }
        }
        // A peek that returned bytes, a hole included, has to be dropped, or the next peek would
        // return the same fragment. With 0 bytes the buffer was empty and there is nothing to
        // drop.
        if (bytes > 0) {
            pa_stream_drop(pulseStream);
        } else {
            return;
        }
    }
}

} // namespace ketravo::host
