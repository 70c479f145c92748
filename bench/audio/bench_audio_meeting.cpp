// The whole stop processing (load, delay, cancel, mix, encode) of a long synthetic meeting.
// The tracks are written first; a fresh process then processes them, so its peak memory is the
// processing's alone. The targets, for a 60-minute meeting (the default): at most 45 s and a
// peak memory of at most 64 MB; other lengths print their figures only.
// Usage: bench_audio_meeting [minutes]
#include "ketravo/audio/meeting_mixdown.h"
#include "ketravo/audio/track_writer.h"
#include "synthetic_meeting.h"
#include "targets.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace ketravo;
namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr int targetMinutes = 60;
constexpr double maxStopSeconds = 45;
constexpr double maxPeakMb = 64;

void writeTracks(const fs::path& dir, int minutes)
{
    // One minute repeated: the synthetic meeting is periodic.
    const auto minute = bench::makeMeeting(static_cast<std::size_t>(60 * bench::meetingRate), 7);
    audio::TrackWriter mic((dir / "mic.wav").string(), 48000);
    audio::TrackWriter system((dir / "system.wav").string(), 48000);
    for (int i = 0; i < minutes; ++i) {
        mic.write(minute.microphone.data(), minute.microphone.size());
        system.write(minute.played.data(), minute.played.size());
    }
    mic.close();
    system.close();
}

int process(const fs::path& dir, int minutes)
{
    const auto wall = std::chrono::steady_clock::now();
    const std::clock_t cpu = std::clock();
    audio::MeetingFiles files;
    files.tracks = {(dir / "mic.wav").string(), (dir / "system.wav").string()};
    files.cleaned = (dir / "cleaned.wav").string();
    files.output = (dir / "meeting.m4a").string();
    const auto result = audio::mixdownMeeting(files);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    const double peakMb = bench::peakMemoryKb() / 1024.0;
    std::printf("stop processing: %.1f s wall, %.1f s CPU; peak memory %.1f MB; lag %zu; "
                "output %lld ms, %llu bytes\n",
                seconds, static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC, peakMb,
                result.lag, static_cast<long long>(result.durationMs),
                static_cast<unsigned long long>(result.sizeBytes));
    bench::Targets targets;
    if (minutes == targetMinutes) {
        targets.atMost("stop processing of a 60-minute meeting", seconds, maxStopSeconds, "s");
        targets.atMost("its peak memory", peakMb, maxPeakMb, "MB");
    } else {
        targets.figure("stop processing (targets are for 60 minutes)", seconds, "s");
        targets.figure("its peak memory", peakMb, "MB");
    }
    return targets.exitCode();
}

} // namespace

int main(int argc, char** argv)
{
    bench::pinToOneCore();
    if (argc == 4 && std::string(argv[1]) == "--process")
        return process(argv[2], std::atoi(argv[3]));

    const int minutes = argc > 1 ? std::atoi(argv[1]) : targetMinutes;
    const fs::path dir =
        fs::temp_directory_path() / ("ketravo-bench-meeting-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::printf("synthetic meeting: %d min, tracks in %s\n", minutes, dir.c_str());
    std::fflush(stdout);
    writeTracks(dir, minutes);

    std::string flag = "--process";
    std::string where = dir.string();
    std::string length = std::to_string(minutes);
    char* childArgs[] = {argv[0], flag.data(), where.data(), length.data(), nullptr};
    pid_t child = 0;
    int status = 1;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, childArgs, environ) == 0)
        waitpid(child, &status, 0);
    fs::remove_all(dir);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
