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
///
/// Options: a crash-safe writer writes a fragmented file, one fragment per second handed to
/// the system at once, so that a killed process leaves everything but its last second
/// decodable; its partial file is kept. The fast coder costs half the time of the full
/// search but spends far fewer bits than asked on simple signals.
class AacWriter : public SampleSink
{
public:
    struct Options
    {
        int sampleRate = 48000;
        int bitRate = 64000;
        bool crashSafe = false;
        bool fastCoder = true;
    };

    AacWriter(const std::string& path, Options options);
    explicit AacWriter(const std::string& path, int sampleRate = 48000, int bitRate = 64000)
        : AacWriter(path, Options{sampleRate, bitRate})
    {}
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
