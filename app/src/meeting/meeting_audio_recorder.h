#pragma once
// The Recorder of meetings: asks the host to record the microphone together with what the
// computer plays, over "kt.meetingrecorder" ("start" {"path"}, "stop" answering {"path",
// "durationMs", "sizeBytes"}). Error replies fail the call as they come; a host without
// the meeting recorder fails it with the channel's missing-implementation error.
// hasPermission() is always true: the host meets the system's questions when it starts.
// A stop answer without a duration falls back to the time since this recorder's start.

#include "core/lifetime.h"
#include "ketravo/runtime/method_channel.h"
#include "recording/recorder.h"

#include <chrono>
#include <functional>
#include <optional>

namespace ketravo {

class MeetingAudioRecorder final : public Recorder
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The messenger outlives the recorder.
    explicit MeetingAudioRecorder(runtime::MessengerEnd& messenger,
                                  Clock clock = &std::chrono::steady_clock::now);

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<void> start(QString path) override;
    // A failed stop keeps what it knew of the recording for the next one.
    QCoro::Task<RecordingResult> stop() override;

private:
    runtime::MethodChannel _channel;
    Clock _clock;
    std::optional<std::chrono::steady_clock::time_point> _startedAt;
    std::optional<QString> _path;
    Lifetime _lifetime{"MeetingAudioRecorder"};
};

} // namespace ketravo
