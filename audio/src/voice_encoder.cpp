/*
 * Feeds one channel of float samples to an AAC writer, resampling first when the input rate
 * differs from the encoder's, and repairs recordings that were cut off. Samples pass from write
 * through the optional soxr resampler into the writer; finish comes last, since it drains what the
 * resampler still holds before it finishes the writer. Salvaging uses none of that state: it
 * copies audio packets, without re-encoding, into a new MP4 beside the damaged file and renames it
 * over the original only once it is complete.
 */
#include "ketravo/audio/voice_encoder.h"

#include "ketravo/audio/processing_error.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <soxr.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace ketravo::audio {

namespace {

[[noreturn]] void conversionFailed(const std::string& path, const std::string& why)
{
    throw ProcessingError(ProcessingError::Code::audioConversionFailed, path + ": " + why);
}

} // namespace

VoiceEncoder::VoiceEncoder(const std::string& path, double inputRate)
    : _writer(path, AacWriter::Options{sampleRate, bitRate, true, false})
{
    // Compared in whole hertz, so a rate 0.3 Hz off counts as equal. No resampler is created then,
    // and write and finish take its absence as the sign to pass samples straight on.
    if (std::lround(inputRate) == sampleRate)
        return;
    _ratio = sampleRate / inputRate;
    // An explicit quality: the one-shot default is the low one.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    // One channel; the null I/O spec selects soxr's default of 32-bit float in and out, matching
    // the buffers used in write.
    _resampler = soxr_create(inputRate, sampleRate, 1, &error, nullptr, &quality, nullptr);
    if (error)
        conversionFailed(path, std::string("resampler: ") + error);
}

VoiceEncoder::~VoiceEncoder()
{
    soxr_delete(_resampler);
}

void VoiceEncoder::write(const float* samples, std::size_t count)
{
    if (!_resampler) {
        _writer.write(samples, count);
        return;
    }
    // The converted length rounded up, plus slack because the resampler's filter makes output per
    // call uneven: 480 samples at a ratio of 0.5 get 240 + 64 = 304.
    _resampled.resize(static_cast<std::size_t>(std::ceil(count * _ratio)) + 64);
    std::size_t produced = 0;
    soxr_process(_resampler, samples, count, nullptr, _resampled.data(), _resampled.size(),
                 &produced);
    _writer.write(_resampled.data(), produced);
}

void VoiceEncoder::finish()
{
    if (_resampler) {
        _resampled.resize(4096);
        // Null input tells soxr that the stream has ended, which releases the held-back tail. It
        // may not fit one buffer, so calls repeat until one yields nothing.
        for (;;) {
            std::size_t produced = 0;
            soxr_process(_resampler, nullptr, 0, nullptr, _resampled.data(), _resampled.size(),
                         &produced);
            if (produced == 0)
                break;
            _writer.write(_resampled.data(), produced);
        }
    }
    _writer.finish();
}

long long salvageRecording(const std::string& path)
{
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0)
        conversionFailed(path, "unreadable");
    const std::string repaired = path + ".salvage";
    AVFormatContext* output = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVPacket* held = av_packet_alloc();
    long long durationMs = 0;
    bool ok = false;
    std::string why = "no audio";
    // Runs once; each break jumps to the shared cleanup below with ok still false.
    do {
        if (avformat_find_stream_info(input, nullptr) < 0)
            break;
        const int audio = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (audio < 0)
            break;
        const AVStream* source = input->streams[audio];
        // The format is named explicitly because the .salvage suffix would not reveal it.
        if (avformat_alloc_output_context2(&output, nullptr, "mp4", repaired.c_str()) < 0) {
            why = "cannot create the repaired file";
            break;
        }
        AVStream* target = avformat_new_stream(output, nullptr);
        if (!target || avcodec_parameters_copy(target->codecpar, source->codecpar) < 0)
            break;
        // Zero lets the muxer pick a tag valid for MP4 instead of inheriting the source
        // container's.
        target->codecpar->codec_tag = 0;
        target->time_base = source->time_base;
        if (avio_open(&output->pb, repaired.c_str(), AVIO_FLAG_WRITE) < 0 ||
            avformat_write_header(output, nullptr) < 0) {
            why = "cannot write the repaired file";
            break;
        }
        // Each packet is written once the next one has been read whole: the last one of a
        // cut-off file may be missing its tail, and is dropped.
        std::int64_t samples = 0;
        bool holding = false;
        while (av_read_frame(input, packet) >= 0) {
            if (packet->stream_index != audio || (packet->flags & AV_PKT_FLAG_CORRUPT)) {
                av_packet_unref(packet);
                continue;
            }
            if (holding) {
                // Summed before the rescale below, so the total stays in source time base units.
                samples += held->duration;
                // Writing the header may have changed the target's time base, so timestamps are
                // converted even though it was set equal.
                av_packet_rescale_ts(held, source->time_base, target->time_base);
                held->stream_index = target->index;
                held->pos = -1;
                if (av_interleaved_write_frame(output, held) < 0)
                    break;
            }
            av_packet_unref(held);
            av_packet_move_ref(held, packet);
            holding = true;
        }
        // A file with a single audio packet also ends here, as that packet is still held and was
        // never counted.
        if (samples == 0 || av_write_trailer(output) < 0)
            break;
        // For example, 96000 units of 1/48000 s become 2000 ms.
        durationMs = av_rescale_q(samples, source->time_base, AVRational{1, 1000});
        ok = true;
    } while (false);
    av_packet_free(&packet);
    av_packet_free(&held);
    avformat_close_input(&input);
    if (output) {
        if (output->pb)
            avio_closep(&output->pb);
        avformat_free_context(output);
    }
    if (!ok) {
        std::remove(repaired.c_str());
        conversionFailed(path, why);
    }
    std::error_code error;
    std::filesystem::rename(repaired, path, error);
    if (error)
        conversionFailed(path, "cannot replace: " + error.message());
    return durationMs;
}

} // namespace ketravo::audio
