// The meeting recorder's stop for 10- and 60-minute meetings: from the moment the
// capture has closed its tracks to the finished file, which is what the "stop"
// reply waits for. The tracks are written first, in the recorder's own format; a
// fresh process then finishes them, so its peak memory is the stop's alone. The targets
// are for 60 minutes: a stop within 45 s and a peak memory of at most 64 MB.
#include "meeting_tracks.h"
#include "synthetic_meeting.h"
#include "targets.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

using namespace ketravo;

extern char** environ;

namespace {

constexpr int targetMinutes = 60;
constexpr double maxStopSeconds = 45;
constexpr double maxPeakMb = 64;

void writeTracks(const QString& directory, int minutes)
{
    // One minute repeated: the synthetic meeting is periodic.
    const auto minute = bench::makeMeeting(static_cast<std::size_t>(60 * bench::meetingRate), 7);
    const host::MeetingTrackPair pair = host::newMeetingTrackPair(directory);
    host::TrackFile microphone(pair.microphone);
    host::TrackFile system(pair.system);
    for (int i = 0; i < minutes; ++i) {
        microphone.append(minute.microphone.data(), minute.microphone.size());
        system.append(minute.played.data(), minute.played.size());
    }
}

int stop(const QString& directory, int minutes)
{
    const host::MeetingTrackPair pair = host::leftoverMeetingTracks(directory).value(0);
    const auto started = std::chrono::steady_clock::now();
    const host::FinishedMeeting meeting =
        host::finishMeetingTracks(pair, QDir(directory).filePath(QStringLiteral("meeting.m4a")));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double peakMb = bench::peakMemoryKb() / 1024.0;
    std::printf("  stop latency %.1f s, peak memory %.1f MB, audio %lld ms, %llu bytes\n", seconds,
                peakMb, static_cast<long long>(meeting.audioMs),
                static_cast<unsigned long long>(meeting.sizeBytes));
    bench::Targets targets;
    if (minutes == targetMinutes) {
        targets.atMost("  stop latency of a 60-minute meeting", seconds, maxStopSeconds, "s");
        targets.atMost("  its peak memory", peakMb, maxPeakMb, "MB");
    }
    return targets.exitCode();
}

int measure(const char* self, int minutes)
{
    QTemporaryDir directory;
    std::printf("meeting of %d min\n", minutes);
    std::fflush(stdout);
    writeTracks(directory.path(), minutes);
    std::string flag = "--stop";
    std::string where = directory.path().toStdString();
    std::string length = std::to_string(minutes);
    char* arguments[] = {const_cast<char*>(self), flag.data(), where.data(), length.data(),
                         nullptr};
    pid_t child = 0;
    int status = 1;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments, environ) == 0) {
        waitpid(child, &status, 0);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char** argv)
{
    bench::pinToOneCore();
    if (argc == 4 && std::string(argv[1]) == "--stop") {
        return stop(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    }
    QCoreApplication app(argc, argv);
    int failed = 0;
    for (const int minutes : {10, targetMinutes}) {
        failed = std::max(failed, measure(argv[0], minutes));
    }
    return failed;
}
