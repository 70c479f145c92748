/*
 * Reads an audio file as mono float samples at a requested rate. The constructor opens the file,
 * rejects one that is cut short and sets up a resampler only if the rates differ. Each read is
 * served from a pending buffer, which is refilled block by block by decoding, mixing the channels
 * down and, where needed, resampling. Failures are thrown as ProcessingError with the path in the
 * detail.
 */
#include "ketravo/audio/track_reader.h"

#include "ketravo/audio/processing_error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sndfile.h>
#include <soxr.h>

namespace ketravo::audio {

namespace {

constexpr std::size_t blockFrames = 4096;

[[noreturn]] void fail(const std::string& path, const std::string& why)
{
    throw ProcessingError(ProcessingError::Code::audioConversionFailed, path + ": " + why);
}

// Returns 0 for encodings without a fixed sample width handled here, which makes cutShort skip its
// check.
int bytesPerSample(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// libsndfile quietly shortens a file cut off inside its sample data; compare the data chunk's
// declared size with what is there. 0 (a header never completed) and 0xFFFFFFFF (RF64) say
// nothing about the length.
bool cutShort(SNDFILE* file, const SF_INFO& info)
{
    const int width = bytesPerSample(info.format);
    SF_CHUNK_INFO chunk{};
    std::memcpy(chunk.id, "data", 4);
    chunk.id_size = 4;
    SF_CHUNK_ITERATOR* it = width ? sf_get_chunk_iterator(file, &chunk) : nullptr;
    if (!it || sf_get_chunk_size(it, &chunk) != SF_ERR_NO_ERROR)
        return false;
    if (chunk.datalen == 0 || chunk.datalen == 0xFFFFFFFFu)
        return false;
    // Bytes the readable frames take up. For 16-bit stereo with 900 frames this is 900 * 2 * 2 =
    // 3600, so a declared 4000 counts as cut short. A chunk declaring less than or exactly this
    // passes.
    const auto present = static_cast<unsigned long long>(info.frames) * info.channels * width;
    return chunk.datalen > present;
}

} // namespace

TrackReader::TrackReader(const std::string& path, double targetRate)
    : _path(path)
{
    SF_INFO info{};
    _file = sf_open(path.c_str(), SFM_READ, &info);
    // With no file handle, libsndfile reports the error of the failed open through a null
    // argument.
    if (!_file)
        fail(path, sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate <= 0) {
        // The destructor does not run when a constructor throws, so each failure from here on
        // closes the file itself.
        sf_close(_file);
        fail(path, "no audio channels");
    }
    if (cutShort(_file, info)) {
        sf_close(_file);
        fail(path, "track ends before its declared length");
    }
    _channels = info.channels;
    _framesLeft = info.frames;
    // Rates within half a hertz count as equal, and the samples then pass through without a
    // resampler.
    if (std::abs(info.samplerate - targetRate) > 0.5) {
        _ratio = targetRate / info.samplerate;
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        // One channel is enough, because mixing down to mono happens before resampling.
        _resampler = soxr_create(info.samplerate, targetRate, 1, &error, &io, &quality, &runtime);
        if (error) {
            sf_close(_file);
            fail(path, std::string("resampler: ") + error);
        }
    }
}

TrackReader::~TrackReader()
{
    if (_resampler)
        soxr_delete(_resampler);
    sf_close(_file);
}

// Returns fewer than count samples only at the end of the track, so callers can take a short count
// as the end. Later calls then return 0.
std::size_t TrackReader::read(float* out, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        // Checked before _ended, so the samples drained from the resampler at the end are still
        // delivered. A refill may add nothing while the resampler is still collecting input, hence
        // the loop instead of a single call.
        if (_pendingPos == _pending.size()) {
            if (_ended)
                break;
            _fill();
            continue;
        }
        const std::size_t n = std::min(count - done, _pending.size() - _pendingPos);
        std::copy_n(_pending.data() + _pendingPos, n, out + done);
        _pendingPos += n;
        done += n;
    }
    return done;
}

// Replaces the used-up pending samples with the next block. It must be called only when all of
// them have been read, as it discards the buffer.
void TrackReader::_fill()
{
    _pending.clear();
    _pendingPos = 0;
    if (_framesLeft == 0) {
        // The resampler still holds the last samples of the track; without this step the end would
        // be lost.
        if (_resampler)
            _resample(nullptr, 0);
        _ended = true;
        return;
    }
    const auto want = static_cast<sf_count_t>(std::min<long long>(_framesLeft, blockFrames));
    _interleaved.resize(static_cast<std::size_t>(want) * _channels);
    const sf_count_t got = sf_readf_float(_file, _interleaved.data(), want);
    // No more than the frames left were requested, so a short read means the data ended early.
    if (got != want)
        fail(_path, "track ends before its declared length");
    _framesLeft -= got;

    const auto frames = static_cast<std::size_t>(got);
    _mono.resize(frames);
    if (_channels == 1) {
        std::copy_n(_interleaved.data(), frames, _mono.data());
    } else {
        // Equal shares keep the mix within the range of the channels: 0.8 and 0.4 in stereo give
        // 0.6.
        const float share = 1.0f / static_cast<float>(_channels);
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < _channels; ++c)
                sum += _interleaved[i * _channels + c] * share;
            _mono[i] = sum;
        }
    }
    if (_resampler)
        _resample(_mono.data(), frames);
    else
        _pending.swap(_mono);
}

// A null input drains the resampler's delay line; it is called once, at the end of the file.
void TrackReader::_resample(const float* in, std::size_t count)
{
    // Output space per call, for a full block plus some spare. From 48 kHz to 16 kHz that is
    // ceil(4096 / 3) + 1024 = 2390 samples. It is no upper limit, since the loop goes on while the
    // output comes back full.
    const std::size_t room = static_cast<std::size_t>(std::ceil(blockFrames * _ratio)) + 1024;
    std::size_t consumed = 0;
    for (;;) {
        const std::size_t start = _pending.size();
        _pending.resize(start + room);
        std::size_t used = 0;
        std::size_t produced = 0;
        const float* from = in ? in + consumed : nullptr;
        const soxr_error_t error = soxr_process(_resampler, from, count - consumed, &used,
                                                _pending.data() + start, room, &produced);
        if (error)
            fail(_path, std::string("resampler: ") + error);
        _pending.resize(start + produced);
        consumed += used;
        // Input is done once all of it is consumed; draining is done once a call yields nothing. A
        // completely filled output may mean that more is waiting, so another round follows.
        const bool inputDone = in ? consumed == count : produced == 0;
        if (inputDone && produced < room)
            return;
    }
}

// Holds the whole track in memory; the loop ends at the first read that returns 0.
std::vector<float> loadTrack(const std::string& path, double targetRate)
{
    TrackReader reader(path, targetRate);
    std::vector<float> samples;
    std::vector<float> block(65536);
    while (const std::size_t n = reader.read(block.data(), block.size()))
        samples.insert(samples.end(), block.begin(), block.begin() + n);
    return samples;
}

} // namespace ketravo::audio
