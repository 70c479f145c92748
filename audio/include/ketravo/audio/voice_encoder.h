#pragma once

#include "ketravo/audio/aac_writer.h"

#include <memory>
#include <string>
#include <vector>

typedef struct soxr* soxr_t;

namespace ketravo::audio {

/// Turns microphone samples (mono float at the source's rate) into a voice-note file while
/// they arrive: resampled with soxr at high quality when the source runs at another rate,
/// encoded as AAC-LC at 128 kbit/s, 44100 Hz, one channel, into a crash-safe m4a (see
/// AacWriter). The full coder search keeps the bit rate asked for: a voice note is encoded
/// while it is spoken, where its cost is small, and it is what the server transcribes. Memory stays
/// flat however long the recording: every block goes to disk. Failures throw `ProcessingError`.
class VoiceEncoder
{
public:
    static constexpr int sampleRate = 44100;
    static constexpr int bitRate = 128000;

    VoiceEncoder(const std::string& path, double inputRate);
    ~VoiceEncoder();
    VoiceEncoder(const VoiceEncoder&) = delete;
    VoiceEncoder& operator=(const VoiceEncoder&) = delete;

    void write(const float* samples, std::size_t count);
    /// Drains the resampler and completes the file.
    void finish();

private:
    AacWriter _writer;
    soxr_t _resampler = nullptr;
    double _ratio = 1.0;
    std::vector<float> _resampled;
};

/// Rewrites a recording whose writer was killed mid-file into a regular m4a holding every
/// complete packet that reached the disk, and answers its duration in milliseconds. Throws
/// `ProcessingError` (audioConversionFailed) when the file holds no readable audio.
long long salvageRecording(const std::string& path);

} // namespace ketravo::audio
