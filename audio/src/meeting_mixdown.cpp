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

    /// How many of the `count` samples from `position` on the track holds.
    std::size_t available(std::uint64_t position, std::size_t count)
    {
        _ensure(position + count);
        const std::uint64_t end = _offset + _samples.size();
        return position >= end
                   ? 0
                   : static_cast<std::size_t>(std::min<std::uint64_t>(count, end - position));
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

// Passes the cleaned track on and keeps it for the mix.
struct CleanedTap : SampleSink
{
    explicit CleanedTap(SampleSink& cleaned)
        : cleaned(cleaned)
    {}

    void write(const float* samples, std::size_t count) override
    {
        cleaned.write(samples, count);
        ready.insert(ready.end(), samples, samples + count);
    }

    SampleSink& cleaned;
    std::deque<float> ready;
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

    // The canceller hands its output over in blocks, so the mix follows the read position
    // behind by up to one block: `ready` holds the cleaned samples not yet mixed.
    const std::size_t delay = echoWindowDelay(stats.lag, rate);
    EchoCanceller canceller(rate);
    CleanedTap tap(cleaned);
    std::vector<float> d(chunkFrames), delayed(chunkFrames), x, out;
    std::uint64_t position = 0;
    std::uint64_t mixed = 0;
    bool microphoneEnded = false;
    for (;;) {
        // A count short of the chunk means that track has ended.
        const std::size_t micCount = microphone.copy(position, d.data(), chunkFrames);
        const std::size_t systemCount = system.available(position, chunkFrames);
        const std::size_t n = std::max(micCount, systemCount);
        if (micCount > 0) {
            // The canceller hears the system track `delay` samples late, silence before it.
            const std::uint64_t from = position >= delay ? position - delay : 0;
            const auto skip =
                std::min<std::size_t>(static_cast<std::size_t>(from + delay - position), micCount);
            std::fill_n(delayed.begin(), skip, 0.0f);
            system.copy(from, delayed.data() + skip, micCount - skip);
            canceller.process(d.data(), delayed.data(), micCount, tap);
        }
        if (!microphoneEnded && micCount < chunkFrames) {
            canceller.finish(tap);
            microphoneEnded = true;
        }
        position += n;
        // Past the microphone's end every position is mixable, with silence for it.
        const std::uint64_t mixable = microphoneEnded ? position : mixed + tap.ready.size();
        const auto count = static_cast<std::size_t>(mixable - mixed);
        x.resize(count);
        out.resize(count);
        system.copy(mixed, x.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = x[i];
            if (!tap.ready.empty()) {
                out[i] += tap.ready.front();
                tap.ready.pop_front();
            }
        }
        if (count > 0)
            mix.write(out.data(), count);
        mixed = mixable;
        stats.frames += count;
        if (n < chunkFrames)
            break;
        microphone.release(position);
        system.release(std::min(mixed, position >= delay ? position - delay : 0));
    }

    // One second of silence after the longer track.
    out.assign(chunkFrames, 0.0f);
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
