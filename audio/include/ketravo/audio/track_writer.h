#pragma once

#include "ketravo/audio/sample_sink.h"

#include <string>

typedef struct sf_private_tag SNDFILE;

namespace ketravo::audio {

/// Writes a track as 32-bit float WAV (RF64 past 4 GB). Used for the cleaned microphone track,
/// and by tests and benchmarks to make recordings. `write` takes interleaved frames when the
/// track has several channels. Failures throw `ProcessingError` (audioConversionFailed).
class TrackWriter : public SampleSink
{
public:
    TrackWriter(const std::string& path, int sampleRate, int channels = 1);
    ~TrackWriter() override;
    TrackWriter(const TrackWriter&) = delete;
    TrackWriter& operator=(const TrackWriter&) = delete;

    /// `count` is in samples, a whole number of frames.
    void write(const float* samples, std::size_t count) override;
    /// Completes the header and closes the file; errors surface here rather than silently.
    void close();

private:
    std::string _path;
    SNDFILE* _file = nullptr;
    int _channels;
};

} // namespace ketravo::audio
