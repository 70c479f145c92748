// ketravo-mixdown MIC SYSTEM OUT.m4a: the recorder's stop processing on two recorded tracks.
#include "ketravo/audio/meeting_mixdown.h"
#include "ketravo/audio/processing_error.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MIC SYSTEM OUT.m4a\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path output = argv[3];
    ketravo::audio::MeetingFiles files;
    // The microphone goes first, the system track second.
    files.tracks = {argv[1], argv[2]};
    files.output = output.string();
    fs::path cleaned = output;
    // Appends to the whole name instead of replacing the extension: out.m4a gives
    // out.m4a.cleaned.wav, next to the output.
    cleaned += ".cleaned.wav";
    files.cleaned = cleaned.string();
    try {
        const auto result = ketravo::audio::mixdownMeeting(files);
        std::error_code ignored;
        // The error_code overload does not throw on a filesystem error, so a leftover file cannot
        // turn a finished mixdown into a failure.
        fs::remove(files.cleaned, ignored);
        // Samples to milliseconds: at 48 kHz, a lag of 336 would print as 7.000 ms.
        std::printf("lag: %zu samples (%.3f ms)\n", result.lag,
                    static_cast<double>(result.lag) * 1000.0 / ketravo::audio::meetingSampleRate);
        std::printf("duration: %lld ms\n", static_cast<long long>(result.durationMs));
        std::printf("size: %llu bytes\n", static_cast<unsigned long long>(result.sizeBytes));
        return 0;
    } catch (const ketravo::audio::ProcessingError& error) {
        // The cleaned track stays for inspection, like the recorder's temporary files.
        std::fprintf(stderr, "error: %s (%s)\n", error.what(), error.detail().c_str());
        // Exit status 1 means processing failed, 2 wrong arguments.
        return 1;
    }
}
