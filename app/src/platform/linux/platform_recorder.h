#pragma once
// The microphone Recorder on Linux: records the sound server's default source (or the one
// given) into a crash-safe m4a, AAC-LC 128 kbit/s, 44100 Hz, one channel, resampling when the
// source runs at another rate. Capture and encoding run off the UI thread and stream to disk.
// hasPermission() is true when a sound server with a default source answers: outside a
// sandbox Linux has no microphone permission of its own. The result's duration is the wall
// time between start and stop.

#include "recording/recorder.h"

#include <QElapsedTimer>
#include <memory>
#include <optional>
#include <string>

namespace ketravo {

class PlatformRecorder final : public Recorder
{
public:
    explicit PlatformRecorder(std::string source = {});
    ~PlatformRecorder() override;

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<void> start(QString path) override;
    QCoro::Task<RecordingResult> stop() override;

private:
    struct Session;

    std::string _source;
    std::shared_ptr<Session> _session;
    std::optional<QElapsedTimer> _startedAt;
    std::optional<QString> _currentPath;
};

} // namespace ketravo
