// Figures of the voice-note recorder's encoding: CPU time per minute of audio for resampling
// (48 kHz microphone to 44.1 kHz) and AAC encoding into the crash-safe file, and resident
// memory after 10 minutes of recording against after 10 seconds. The audio is synthetic and
// handed over in 20 ms blocks, as the sound server delivers it, without waiting in real time;
// for the speed figure the minute is synthesised before the clock starts, so that only the
// recorder's own work is counted, and encoded three times. The targets: at least 100x real time,
// and under 5 MB of growth.

#include "ketravo/audio/voice_encoder.h"
#include "targets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int inputRate = 48000;
constexpr int blockFrames = inputRate / 50;
constexpr double minSpeed = 100;
constexpr double maxGrowthMb = 5;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

double residentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

// Speech-like: a few harmonics of a wandering pitch, syllable-rate loudness, a little noise.
class SyntheticVoice
{
public:
    void fill(std::vector<float>& block)
    {
        for (float& sample : block) {
            const double t = static_cast<double>(_frame++) / inputRate;
            const double pitch = 140 + 40 * std::sin(2 * std::numbers::pi * 0.7 * t);
            _phase += 2 * std::numbers::pi * pitch / inputRate;
            const double loudness = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 4 * t);
            _noise = _noise * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(_noise >> 8) / (1u << 24) - 0.5) * 0.02;
            sample = static_cast<float>(loudness *
                                            (0.3 * std::sin(_phase) + 0.15 * std::sin(2 * _phase) +
                                             0.08 * std::sin(3 * _phase)) +
                                        noise);
        }
    }

private:
    long long _frame = 0;
    double _phase = 0;
    unsigned _noise = 1;
};

std::vector<float> synthesise(SyntheticVoice& voice, int seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds) * inputRate);
    voice.fill(samples);
    return samples;
}

void record(ketravo::audio::VoiceEncoder& encoder, SyntheticVoice& voice, int seconds)
{
    std::vector<float> block(blockFrames);
    for (int i = 0; i < seconds * 50; ++i) {
        voice.fill(block);
        encoder.write(block.data(), block.size());
    }
}

} // namespace

int main()
{
    ketravo::bench::Targets targets;
    const std::filesystem::path directory = std::filesystem::temp_directory_path();
    const std::string speedFile = (directory / "ketravo_bench_recording_speed.m4a").string();
    const std::string memoryFile = (directory / "ketravo_bench_recording_memory.m4a").string();

    {
        SyntheticVoice voice;
        const std::vector<float> minute = synthesise(voice, 60);
        // Three encodings of the minute, timed apart; one alone swings by a quarter with
        // whatever else the machine does, so the median is reported.
        std::vector<double> perMinute;
        for (int run = 0; run < 3; ++run) {
            const double before = cpuSeconds();
            ketravo::audio::VoiceEncoder encoder(speedFile, inputRate);
            const auto block = static_cast<std::size_t>(blockFrames);
            for (std::size_t at = 0; at < minute.size(); at += block) {
                encoder.write(minute.data() + at, block);
            }
            encoder.finish();
            perMinute.push_back(cpuSeconds() - before);
        }
        std::sort(perMinute.begin(), perMinute.end());
        const double median = perMinute[1];
        std::printf("encode + resample: %.3f s CPU per minute of audio, median of 3 runs "
                    "(%.3f-%.3f s)\n",
                    median, perMinute.front(), perMinute.back());
        targets.atLeast("encode + resample speed", 60.0 / median, minSpeed, "x real time");
    }
    {
        SyntheticVoice voice;
        ketravo::audio::VoiceEncoder encoder(memoryFile, inputRate);
        record(encoder, voice, 10);
        const double after10Seconds = residentMegabytes();
        record(encoder, voice, 590);
        const double after10Minutes = residentMegabytes();
        encoder.finish();
        std::printf("resident memory: %.1f MB after 10 s, %.1f MB after 10 min\n", after10Seconds,
                    after10Minutes);
        targets.below("resident memory growth over 10 min", after10Minutes - after10Seconds,
                      maxGrowthMb, "MB");
        std::printf("10 min file: %.1f MB\n", std::filesystem::file_size(memoryFile) / 1e6);
    }
    std::filesystem::remove(speedFile);
    std::filesystem::remove(memoryFile);
    return targets.exitCode();
}
