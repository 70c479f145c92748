/*
 * Gathers samples into encoder-sized frames, encodes them as AAC through FFmpeg and muxes the
 * packets into an MP4 file. Samples wait in a pending buffer until a frame is full; that frame
 * goes to the encoder, and the packets it yields are written at once. Finishing sends the short
 * last frame, flushes the encoder and writes the trailer, in that order. The encoder state owns
 * the FFmpeg objects, so a failure at any step, even during setup, releases them through its
 * destructor.
 */
#include "ketravo/audio/aac_writer.h"

#include "ketravo/audio/processing_error.h"

#include <algorithm>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace ketravo::audio {

namespace {

std::string describe(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

} // namespace

struct AacWriter::Encoder
{
    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<float> pending;
    std::int64_t nextPts = 0;
    // Set only once the output has been opened, so a failure before that never deletes a file
    // already at this path.
    bool created = false;
    bool finished = false;
    bool keepPartial = false;

    [[noreturn]] void fail(const std::string& why) const
    {
        throw ProcessingError(ProcessingError::Code::mixdownFailed, path + ": " + why);
    }

    // FFmpeg reports errors as negative values; zero and positive results pass.
    void check(int result, const char* step) const
    {
        if (result < 0)
            fail(std::string(step) + ": " + describe(result));
    }

    void open(const Options& options)
    {
        // The encoder's statistics on stderr are noise for the recorder and the tool.
        av_log_set_level(AV_LOG_ERROR);
        check(avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str()), "container");
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac)
            fail("no AAC encoder");
        codec = avcodec_alloc_context3(aac);
        stream = avformat_new_stream(format, nullptr);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!codec || !stream || !frame || !packet)
            fail("out of memory");
        // Planar float with one channel puts the whole frame in data[0], where encodePending
        // copies it.
        codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec->sample_rate = options.sampleRate;
        codec->bit_rate = options.bitRate;
        // One tick is one sample, so timestamps are plain sample counts.
        codec->time_base = AVRational{1, options.sampleRate};
        codec->thread_count = 1;
        av_channel_layout_default(&codec->ch_layout, 1);
        // Containers with a global header keep the codec configuration there, not in the packets;
        // the flag has to be set before the encoder is opened.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // The fast coder: the default two-loop search costs over half the stop time of a long
        // meeting, for a difference not heard in recorded speech at this rate.
        AVDictionary* coding = nullptr;
        if (options.fastCoder)
            av_dict_set(&coding, "aac_coder", "fast", 0);
        const int opened = avcodec_open2(codec, aac, &coding);
        av_dict_free(&coding);
        check(opened, "encoder");
        // Follows the opening, which fills in the configuration data the muxer needs.
        check(avcodec_parameters_from_context(stream->codecpar, codec), "stream");
        stream->time_base = codec->time_base;
        check(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), "open");
        created = true;
        AVDictionary* muxing = nullptr;
        if (options.crashSafe) {
            // An empty moov up front and self-contained one-second fragments after it: every
            // fragment on disk decodes without the end of the file.
            av_dict_set(&muxing, "movflags", "empty_moov+default_base_moof", 0);
            // In microseconds: 1000000 is one second.
            av_dict_set(&muxing, "frag_duration", "1000000", 0);
            format->flags |= AVFMT_FLAG_FLUSH_PACKETS;
            keepPartial = true;
        }
        // The muxer may replace the stream's time base here, which is why drain rescales every
        // packet.
        const int written = avformat_write_header(format, &muxing);
        av_dict_free(&muxing);
        check(written, "header");
        // The encoder sets its frame size when it opens, so it is not known earlier.
        pending.reserve(static_cast<std::size_t>(codec->frame_size));
    }

    void drain()
    {
        for (;;) {
            const int result = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants another frame, EOF that a flush has delivered
            // everything; neither is a failure.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return;
            check(result, "encode");
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, ready for the next round.
            check(av_interleaved_write_frame(format, packet), "write");
        }
    }

    void encodePending()
    {
        // The encoder may still hold the previous buffer, so each frame gets a new one.
        av_frame_unref(frame);
        frame->format = codec->sample_fmt;
        frame->sample_rate = codec->sample_rate;
        frame->nb_samples = static_cast<int>(pending.size());
        check(av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout), "frame");
        check(av_frame_get_buffer(frame, 0), "frame");
        std::copy(pending.begin(), pending.end(), reinterpret_cast<float*>(frame->data[0]));
        // With frames of 1024 samples the timestamps run 0, 1024, 2048.
        frame->pts = nextPts;
        nextPts += frame->nb_samples;
        pending.clear();
        check(avcodec_send_frame(codec, frame), "encode");
        drain();
    }

    ~Encoder()
    {
        // Null after a successful finish, which has already closed the file.
        if (format && format->pb)
            avio_closep(&format->pb);
        if (!finished && created && !keepPartial)
            std::remove(path.c_str());
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_free_context(format);
    }
};

AacWriter::AacWriter(const std::string& path, Options options)
    : _encoder(std::make_unique<Encoder>())
{
    _encoder->path = path;
    _encoder->open(options);
}

AacWriter::~AacWriter() = default;

void AacWriter::write(const float* samples, std::size_t count)
{
    Encoder& e = *_encoder;
    const auto frameSize = static_cast<std::size_t>(e.codec->frame_size);
    while (count > 0) {
        // Takes no more than the current frame lacks. With a frame size of 1024, 1000 samples
        // pending and 100 arriving, 24 complete the frame and 76 start the next.
        const std::size_t n = std::min(count, frameSize - e.pending.size());
        e.pending.insert(e.pending.end(), samples, samples + n);
        samples += n;
        count -= n;
        if (e.pending.size() == frameSize)
            e.encodePending();
    }
}

void AacWriter::finish()
{
    Encoder& e = *_encoder;
    if (e.finished)
        return;
    if (!e.pending.empty())
        e.encodePending();
    // A null frame starts the flush; the encoder accepts no more samples afterwards.
    e.check(avcodec_send_frame(e.codec, nullptr), "flush");
    e.drain();
    e.check(av_write_trailer(e.format), "trailer");
    e.check(avio_closep(&e.format->pb), "close");
    // Set last, so that an error in any step above still leaves the file treated as partial.
    e.finished = true;
}

} // namespace ketravo::audio
