#pragma once

#include "ketravo/audio/sample_sink.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ketravo::audio {

/// Encodes mono float samples with FFmpeg's AAC encoder into an MPEG-4 audio file (.m4a):
/// 48 kHz, one channel, 64 kbit/s unless told otherwise. `finish` flushes the encoder and
/// completes the file; a writer destroyed unfinished removes its partial file. Failures throw
/// `ProcessingError` (mixdownFailed).
class AacWriter : public SampleSink
{
public:
    explicit AacWriter(const std::string& path, int sampleRate = 48000, int bitRate = 64000);
    ~AacWriter() override;
    AacWriter(const AacWriter&) = delete;
    AacWriter& operator=(const AacWriter&) = delete;

    void write(const float* samples, std::size_t count) override;
    void finish();

private:
    struct Encoder;
    std::unique_ptr<Encoder> _encoder;
};

} // namespace ketravo::audio
