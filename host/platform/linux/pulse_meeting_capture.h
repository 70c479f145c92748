#pragma once
// Captures a meeting through PulseAudio: the default source (the microphone) and
// the monitor source of the default sink (everything the computer plays), each
// as 32-bit float, 48000 Hz, mono, into its own track file. Buffers arrive in
// ~20 ms fragments on the connection's thread; each microphone buffer is also
// handed to `onMicrophoneBuffer` there.
//
// The constructor returns once both streams run, and throws `PulseError` when
// they cannot be set up (nothing keeps running then). Destruction stops both
// streams before the track files close.

#include "meeting_tracks.h"
#include "pulse_connection.h"

#include <functional>
#include <memory>

struct pa_stream;

namespace ketravo::host {

class PulseMeetingCapture
{
public:
    using BufferCallback = std::function<void(const float* samples, std::size_t count)>;

    PulseMeetingCapture(const MeetingTrackPair& tracks, BufferCallback onMicrophoneBuffer);
    ~PulseMeetingCapture();
    PulseMeetingCapture(const PulseMeetingCapture&) = delete;
    PulseMeetingCapture& operator=(const PulseMeetingCapture&) = delete;

private:
    struct Stream
    {
        pa_stream* stream = nullptr;
        std::unique_ptr<TrackFile> file;
        BufferCallback onBuffer;
    };

    void _open(Stream& stream, const char* name, const std::string& source);
    void _stop(Stream& stream);
    static void _read(pa_stream* stream, std::size_t, void* data);

    PulseConnection _connection;
    Stream _microphone;
    Stream _system;
};

} // namespace ketravo::host
