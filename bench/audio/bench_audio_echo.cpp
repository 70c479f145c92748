// Echo delay search time, canceller speed, and echo reduction (ERLE) of our canceller beside
// SpeexDSP's on the synthetic meeting and on speech-like scenes with and without double talk,
// all on one core. The targets: the delay search within 20 ms, the canceller at least 250x
// real time, our ERLE on the synthetic meeting at least 21.8 dB (within 0.5 dB of the plain
// filter's 22.3 dB), and on the speech-like scenes no 20 ms block louder than the microphone.
#include "ketravo/audio/echo_canceller.h"
#include "ketravo/audio/echo_delay.h"
#include "speech_scenes.h"
#include "synthetic_meeting.h"
#include "targets.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <speex/speex_echo.h>
#include <string>
#include <vector>

using namespace ketravo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double maxDelaySearchMs = 20;
constexpr double minCancellerSpeed = 250;
constexpr double minMeetingErleDb = 21.8;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of this process: other work sharing the core does not count against us.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double erle(const bench::SyntheticMeeting& m, const std::vector<float>& cleaned)
{
    double in = 0.0;
    double out = 0.0;
    for (std::size_t i = static_cast<std::size_t>(2 * bench::meetingRate); i < cleaned.size(); ++i)
        if (!m.speech[i]) {
            in += static_cast<double>(m.microphone[i]) * m.microphone[i];
            out += static_cast<double>(cleaned[i]) * cleaned[i];
        }
    return 10.0 * std::log10(in / out);
}

// Copies the canceller's output into a buffer prepared beforehand.
struct Filler : audio::SampleSink
{
    explicit Filler(float* out)
        : out(out)
    {}

    void write(const float* samples, std::size_t count) override
    {
        out = std::copy_n(samples, count, out);
    }

    float* out;
};

std::int16_t toPcm(float s)
{
    return static_cast<std::int16_t>(std::clamp(std::lround(s * 32767.0f), -32768L, 32767L));
}

std::vector<float> speexCancel(const std::vector<float>& microphone,
                               const std::vector<float>& played, std::size_t lag, int filter)
{
    const int frame = 480;
    int rate = static_cast<int>(bench::meetingRate);
    SpeexEchoState* state = speex_echo_state_init(frame, filter);
    speex_echo_ctl(state, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    std::vector<float> out(microphone.size(), 0.0f);
    std::vector<std::int16_t> mic(frame), ref(frame), clean(frame);
    for (std::size_t at = 0; at + frame <= microphone.size(); at += frame) {
        for (int i = 0; i < frame; ++i) {
            mic[i] = toPcm(microphone[at + i]);
            ref[i] = at + i >= lag ? toPcm(played[at + i - lag]) : 0;
        }
        speex_echo_cancellation(state, mic.data(), ref.data(), clean.data());
        for (int i = 0; i < frame; ++i)
            out[at + i] = clean[i] / 32767.0f;
    }
    speex_echo_state_destroy(state);
    return out;
}

// Energy ratio of microphone over cleaned on [from, to), in dB: positive is a reduction.
double reductionDb(const std::vector<float>& microphone, const std::vector<float>& cleaned,
                   std::size_t from, std::size_t to)
{
    double in = 0.0;
    double out = 0.0;
    for (std::size_t i = from; i < std::min(to, cleaned.size()); ++i) {
        in += static_cast<double>(microphone[i]) * microphone[i];
        out += static_cast<double>(cleaned[i]) * cleaned[i];
    }
    return 10.0 * std::log10(in / out);
}

// How much louder than the microphone the cleaned track gets on its worst 20 ms block (blocks
// from the start; silent blocks left out), in dB.
double loudestBlockDb(const std::vector<float>& microphone, const std::vector<float>& cleaned)
{
    const auto block = static_cast<std::size_t>(0.02 * bench::meetingRate);
    double worst = -HUGE_VAL;
    for (std::size_t at = 0; at < cleaned.size(); at += block) {
        const std::size_t end = std::min(at + block, cleaned.size());
        const double reduction = reductionDb(microphone, cleaned, at, end);
        if (!std::isnan(reduction))
            worst = std::max(worst, -reduction);
    }
    return worst;
}

// A 30 s speech-like scene; with double talk, the near-end talker speaks from 10 s to 16 s.
// Our cleaned track must never be louder than the microphone on any block.
void benchScene(bench::Targets& targets, const char* name, std::optional<float> doubleTalkDb)
{
    const double rate = bench::meetingRate;
    const auto second = [rate](double s) { return static_cast<std::size_t>(s * rate); };
    auto scene = test::speechEchoScene(second(30), rate, 5);
    if (doubleTalkDb)
        test::addDoubleTalk(scene, second(10), second(16), *doubleTalkDb, 9);
    const std::size_t lag = audio::estimateEchoDelay(scene.played, scene.microphone, rate);
    std::printf("%s (30 s): lag %zu, true %zu, filter window from %zu\n", name, lag,
                scene.directPath, audio::echoWindowDelay(lag, rate));

    const auto report = [&](const char* who, const std::vector<float>& cleaned) {
        const double loudest = loudestBlockDb(scene.microphone, cleaned);
        if (doubleTalkDb)
            std::printf("  %-16s ERLE 2-10 s %5.1f dB, during double talk %5.1f dB, 16-30 s "
                        "%5.1f dB; loudest block %+.1f dB\n",
                        who, reductionDb(scene.microphone, cleaned, second(2), second(10)),
                        reductionDb(scene.microphone, cleaned, second(10), second(16)),
                        reductionDb(scene.microphone, cleaned, second(16), second(30)), loudest);
        else
            std::printf("  %-16s ERLE after 2 s %5.1f dB; loudest block %+.1f dB\n", who,
                        reductionDb(scene.microphone, cleaned, second(2), second(30)), loudest);
    };
    const std::vector<float> ours = audio::cancelEcho(scene.microphone, scene.played, lag, rate);
    report("ours", ours);
    // SpeexDSP's filter starts where ours does.
    for (const int filter : {480, 4800})
        report(
            filter == 480 ? "SpeexDSP 480" : "SpeexDSP 4800",
            speexCancel(scene.microphone, scene.played, audio::echoWindowDelay(lag, rate), filter));
    const std::string what = std::string(name) + ": our loudest block against the microphone";
    targets.atMost(what.c_str(), loudestBlockDb(scene.microphone, ours), 0.0, "dB");
}

} // namespace

int main()
{
    bench::pinToOneCore();
    bench::Targets targets;
    const double rate = bench::meetingRate;
    const auto seconds = 60;
    const auto m = bench::makeMeeting(static_cast<std::size_t>(seconds * rate), 42);
    const std::span<const float> reference(m.played.data(), audio::echoDelayReferenceWindow(rate));
    const std::span<const float> signal(m.microphone.data(), audio::echoDelaySignalWindow(rate));

    std::vector<double> times;
    std::size_t lag = 0;
    for (int run = 0; run < 21; ++run) {
        const double start = cpuSeconds();
        lag = audio::estimateEchoDelay(reference, signal, rate);
        times.push_back((cpuSeconds() - start) * 1000.0);
    }
    std::sort(times.begin(), times.end());
    const double directStart = cpuSeconds();
    const std::size_t directLag = audio::directEchoDelay(reference, signal, rate);
    const double directMs = (cpuSeconds() - directStart) * 1000.0;
    std::printf("echo delay (1.5 s x 0.5 s search): lag %zu (%.2f ms), FFT median %.2f ms CPU "
                "(min %.2f), direct sum %.0f ms, direct lag %zu\n",
                lag, lag * 1000.0 / rate, times[times.size() / 2], times.front(), directMs,
                directLag);

    // Buffers prepared and touched first, as in the streaming pipeline, which reuses them.
    const std::size_t delay = audio::echoWindowDelay(lag, rate);
    std::vector<float> delayed(m.microphone.size(), 0.0f);
    std::copy(m.played.begin(), m.played.end() - static_cast<std::ptrdiff_t>(delay),
              delayed.begin() + static_cast<std::ptrdiff_t>(delay));
    // Five fresh cancellers over the same minute, timed apart; the median is reported, as
    // one run of a quarter second swings by a tenth with whatever else the machine does.
    std::vector<float> cleaned(m.microphone.size(), 0.0f);
    std::vector<double> cancelCpus;
    double cancelWall = 0.0;
    for (int run = 0; run < 5; ++run) {
        Filler filler{cleaned.data()};
        audio::EchoCanceller canceller(rate);
        const auto start = Clock::now();
        const double cpuStart = cpuSeconds();
        for (std::size_t at = 0; at < cleaned.size(); at += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, cleaned.size() - at);
            canceller.process(m.microphone.data() + at, delayed.data() + at, n, filler);
        }
        canceller.finish(filler);
        cancelCpus.push_back(cpuSeconds() - cpuStart);
        cancelWall += secondsSince(start);
    }
    std::sort(cancelCpus.begin(), cancelCpus.end());
    const double cancelCpu = cancelCpus[cancelCpus.size() / 2];
    std::printf("NLMS canceller: %d s of audio in %.3f s CPU, median of 5 runs (%.3f-%.3f s) = "
                "%.0fx real time (wall %.3f s per run)\n",
                seconds, cancelCpu, cancelCpus.front(), cancelCpus.back(), seconds / cancelCpu,
                cancelWall / 5);

    const double meetingErle = erle(m, cleaned);
    std::printf("ERLE without near-end speech after 2 s: ours %.1f dB", meetingErle);
    for (const int filter : {480, 4800}) {
        const double speexStart = cpuSeconds();
        const auto speex = speexCancel(m.microphone, m.played, lag, filter);
        std::printf(", SpeexDSP filter %d %.1f dB (%.0fx real time)", filter, erle(m, speex),
                    seconds / (cpuSeconds() - speexStart));
    }
    std::printf("\n");

    benchScene(targets, "speech-like far end", std::nullopt);
    benchScene(targets, "double talk at the same level", 0.0f);
    benchScene(targets, "double talk at -20 dB", -20.0f);

    targets.atMost("echo delay search, median CPU", times[times.size() / 2], maxDelaySearchMs,
                   "ms");
    targets.atLeast("NLMS canceller speed", seconds / cancelCpu, minCancellerSpeed, "x real time");
    targets.atLeast("our ERLE on the synthetic meeting", meetingErle, minMeetingErleDb, "dB");
    return targets.exitCode();
}
