/*
 * Writes float samples to an audio file through libsndfile and turns failures into
 * ProcessingError. Callers write any number of blocks and then call close, which reports whether
 * the file could be completed.
 */
#include "ketravo/audio/track_writer.h"

#include "ketravo/audio/processing_error.h"

#include <sndfile.h>

namespace ketravo::audio {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why)
{
    throw ProcessingError(ProcessingError::Code::audioConversionFailed, path + ": " + why);
}

} // namespace

TrackWriter::TrackWriter(const std::string& path, int sampleRate, int channels)
    : _path(path)
    , _channels(channels)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    _file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!_file)
        fail(path, sf_strerror(nullptr));
    // Plain WAV unless the track outgrows its 32-bit sizes.
    sf_command(_file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

TrackWriter::~TrackWriter()
{
    // Covers a writer that was never closed explicitly; the result of closing is dropped here,
    // since a destructor should not throw.
    if (_file)
        sf_close(_file);
}

void TrackWriter::write(const float* samples, std::size_t count)
{
    // count covers all channels together: 960 samples in stereo are 480 frames.
    const auto frames = static_cast<sf_count_t>(count / static_cast<std::size_t>(_channels));
    if (!_file || sf_writef_float(_file, samples, frames) != frames)
        fail(_path, _file ? sf_strerror(_file) : "file already closed");
}

void TrackWriter::close()
{
    if (!_file)
        return;
    SNDFILE* file = _file;
    // Cleared before closing, so that neither the destructor nor a second call closes the handle
    // again if this one throws.
    _file = nullptr;
    if (sf_close(file) != 0)
        fail(_path, "cannot complete the file");
}

} // namespace ketravo::audio
