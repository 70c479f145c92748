#include "ketravo/audio/meeting_mixdown.h"

#include "ketravo/audio/aac_writer.h"
#include "ketravo/audio/echo_canceller.h"
#include "ketravo/audio/echo_delay.h"
#include "ketravo/audio/track_reader.h"
#include "ketravo/audio/track_writer.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <system_error>
#include <vector>

namespace ketravo::audio {

namespace {

// A track read ahead into memory for the delay estimate, then continued from the file.
class BufferedTrack
{
public:
    BufferedTrack(const std::string& path, std::size_t head)
        : _reader(path, meetingSampleRate)
    {
        std::vector<float> first(head);
        first.resize(_reader.read(first.data(), head));
        _samples.assign(first.begin(), first.end());
        _ended = first.size() < head;
    }

    const std::deque<float>& head() const { return _samples; }

    /// Samples from `position` on, as far as available and zero past the end of the track;
    /// returns how many came from the track.
    std::size_t copy(std::uint64_t position, float* out, std::size_t count)
    {
        _ensure(position + count);
        std::size_t real = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t at = position + i;
            if (at >= _offset && at - _offset < _samples.size()) {
                out[i] = _samples[static_cast<std::size_t>(at - _offset)];
                ++real;
            } else {
                out[i] = 0.0f;
            }
        }
        return real;
    }

    /// Forgets samples before `position`.
    void release(std::uint64_t position)
    {
        const auto drop =
            std::min<std::uint64_t>(position - std::min(position, _offset), _samples.size());
        _samples.erase(_samples.begin(), _samples.begin() + static_cast<std::ptrdiff_t>(drop));
        _offset += drop;
    }

private:
    void _ensure(std::uint64_t end)
    {
        while (!_ended && _offset + _samples.size() < end) {
            const std::size_t n = _reader.read(_block.data(), _block.size());
            _samples.insert(_samples.end(), _block.begin(), _block.begin() + n);
            _ended = n < _block.size();
        }
    }

    TrackReader _reader;
    std::deque<float> _samples;
    std::uint64_t _offset = 0; // track position of _samples.front()
    std::vector<float> _block = std::vector<float>(4096);
    bool _ended = false;
};

} // namespace

MixStats renderMeetingMix(const MeetingTracks& tracks, SampleSink& cleaned, SampleSink& mix,
                          std::size_t chunkFrames)
{
    const double rate = meetingSampleRate;
    BufferedTrack system(tracks.system, echoDelayReferenceWindow(rate));
    BufferedTrack microphone(tracks.microphone, echoDelaySignalWindow(rate));

    MixStats stats;
    {
        const std::vector<float> reference(system.head().begin(), system.head().end());
        const std::vector<float> signal(microphone.head().begin(), microphone.head().end());
        stats.lag = estimateEchoDelay(reference, signal, rate);
    }

    EchoCanceller canceller(rate);
    std::vector<float> d(chunkFrames), x(chunkFrames), delayed(chunkFrames), e(chunkFrames),
        out(chunkFrames);
    std::uint64_t position = 0;
    for (;;) {
        // A count short of the chunk means that track has ended.
        const std::size_t micCount = microphone.copy(position, d.data(), chunkFrames);
        const std::size_t systemCount = system.copy(position, x.data(), chunkFrames);
        const std::size_t n = std::max(micCount, systemCount);
        if (n == 0)
            break;
        if (micCount > 0) {
            // The canceller hears the system track `lag` samples late, silence before it.
            const std::uint64_t from = position >= stats.lag ? position - stats.lag : 0;
            const auto skip = std::min<std::size_t>(
                static_cast<std::size_t>(from + stats.lag - position), micCount);
            std::fill_n(delayed.begin(), skip, 0.0f);
            system.copy(from, delayed.data() + skip, micCount - skip);
            canceller.process(d.data(), delayed.data(), e.data(), micCount);
            cleaned.write(e.data(), micCount);
        }
        for (std::size_t i = 0; i < n; ++i)
            out[i] = (i < micCount ? e[i] : 0.0f) + x[i];
        mix.write(out.data(), n);
        position += n;
        stats.frames += n;
        if (n < chunkFrames)
            break;
        microphone.release(position);
        system.release(position >= stats.lag ? position - stats.lag : 0);
    }

    // One second of silence after the longer track.
    std::fill(out.begin(), out.end(), 0.0f);
    for (std::size_t left = static_cast<std::size_t>(rate); left > 0;) {
        const std::size_t n = std::min(left, chunkFrames);
        mix.write(out.data(), n);
        left -= n;
        stats.frames += n;
    }
    return stats;
}

MixdownResult mixdownMeeting(const MeetingFiles& files)
{
    // Unreadable tracks fail before any file is created.
    TrackReader{files.tracks.system, meetingSampleRate};
    TrackReader{files.tracks.microphone, meetingSampleRate};
    TrackWriter cleaned(files.cleaned, static_cast<int>(meetingSampleRate));
    AacWriter output(files.output, static_cast<int>(meetingSampleRate));
    const MixStats stats = renderMeetingMix(files.tracks, cleaned, output);
    cleaned.close();
    output.finish();

    MixdownResult result;
    result.lag = stats.lag;
    result.durationMs = static_cast<std::int64_t>(stats.frames * 1000 /
                                                  static_cast<std::uint64_t>(meetingSampleRate));
    std::error_code error;
    const auto size = std::filesystem::file_size(files.output, error);
    result.sizeBytes = error ? 0 : size;
    return result;
}

} // namespace ketravo::audio
