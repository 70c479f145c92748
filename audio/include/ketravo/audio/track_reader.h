#pragma once

#include <cstddef>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;
typedef struct soxr* soxr_t;

namespace ketravo::audio {

/// Streams a recorded track (any file libsndfile reads, WAV with float samples in practice) as
/// mono 32-bit float samples at a target rate: channels are averaged, other rates go through
/// soxr at high quality, and the resampler is drained at the end so no samples are lost.
/// The file is read in fixed blocks, so the samples never depend on how callers chunk `read`.
/// Unreadable, truncated or non-audio files throw `ProcessingError` (audioConversionFailed).
class TrackReader
{
public:
    TrackReader(const std::string& path, double targetRate);
    ~TrackReader();
    TrackReader(const TrackReader&) = delete;
    TrackReader& operator=(const TrackReader&) = delete;

    /// Fills up to `count` samples; fewer only at the end of the track.
    std::size_t read(float* out, std::size_t count);

private:
    void _fill();
    void _resample(const float* in, std::size_t count);

    std::string _path;
    SNDFILE* _file = nullptr;
    soxr_t _resampler = nullptr;
    int _channels = 1;
    double _ratio = 1.0;
    long long _framesLeft = 0;
    bool _ended = false;
    std::vector<float> _interleaved;
    std::vector<float> _mono;
    std::vector<float> _pending;
    std::size_t _pendingPos = 0;
};

/// Reads a whole track at once (the reference the streaming pipeline is held to).
std::vector<float> loadTrack(const std::string& path, double targetRate);

} // namespace ketravo::audio
