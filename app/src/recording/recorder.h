#pragma once
// What a RecordingController drives: something that records audio into a file.
// RecordingResult describes one finished recording.

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>

namespace ketravo {

struct RecordingResult
{
    // Absolute path of the audio file; empty when no path is known.
    QString path;
    std::chrono::milliseconds duration{0};
    // 0 when unknown.
    qint64 sizeBytes = 0;
    QString mimeType = QStringLiteral("audio/m4a");

    friend bool operator==(const RecordingResult&, const RecordingResult&) = default;
};

class Recorder
{
public:
    virtual ~Recorder() = default;

    // Whether recording may start (a microphone is there and may be used).
    virtual QCoro::Task<bool> hasPermission() = 0;
    // Begins recording into the file at `path`; fails when recording cannot start.
    virtual QCoro::Task<void> start(QString path) = 0;
    // Ends the recording and describes the file.
    virtual QCoro::Task<RecordingResult> stop() = 0;
};

} // namespace ketravo
