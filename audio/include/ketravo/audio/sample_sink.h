#pragma once

#include <cstddef>

namespace ketravo::audio {

/// Receiver of mono 32-bit float samples, chunk by chunk: the cleaned-track file, the AAC
/// encoder, or a collector in tests. A failing sink throws `ProcessingError`.
class SampleSink
{
public:
    virtual ~SampleSink() = default;
    virtual void write(const float* samples, std::size_t count) = 0;
};

} // namespace ketravo::audio
