#pragma once
// The host's end of "kt.meetingrecorder" and "kt.meetingrecorder/amplitude":
// records a meeting as two tracks (the microphone and everything the computer
// plays, see meeting_tracks.h), and at "stop" cleans the microphone track of the
// played audio's echo, mixes both into the AAC file the app asked for and answers
// {"path", "durationMs", "sizeBytes"}. `durationMs` is the recording's length:
// from the moment both captures ran to the stop request, so the processing time
// is not counted.
//
// - "start" {"path"} answers once both captures run; while a recording runs it
//   answers at once and keeps the first path. Errors: "bad_args" / "Missing
//   'path'." and "start_failed" with the failure's name ("noSoundServer",
//   "noMonitorSource", "noMicrophone") or the system's description.
// - "stop" answers after the processing, or fails with "stop_failed" /
//   "notRecording", "audioConversionFailed", "mixdownFailed"; on failure the
//   tracks stay for a later attempt.
// - While a listener is attached, every microphone buffer sends its level (the
//   RMS, 0.0 to 1.0) on the amplitude channel, from the main thread.
//
// The monitor source also carries Ketravo's own playback; Ketravo plays nothing
// while a meeting records.

#include "meeting_tracks.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <ketravo/runtime/binary_messenger.h>
#include <ketravo/runtime/event_channel.h>
#include <memory>
#include <optional>

namespace ketravo::host {

class PulseMeetingCapture;

class MeetingRecorder : public QObject
{
    Q_OBJECT

public:
    /// Milliseconds on a monotonic clock.
    using Clock = std::function<std::int64_t()>;

    explicit MeetingRecorder(QString recordingsDirectory, Clock clock = {},
                             QObject* parent = nullptr);
    ~MeetingRecorder() override;

    void install(runtime::MessengerEnd& messenger);

    /// Throw `runtime::PlatformError` with the channel's codes.
    QCoro::Task<void> start(QString path);
    QCoro::Task<QVariantMap> stop();

private:
    struct Recording
    {
        QString output;
        MeetingTrackPair tracks;
        std::shared_ptr<PulseMeetingCapture> capture;
        std::int64_t startedAt = 0;
    };

    void _sendLevel(double level);

    QString _directory;
    Clock _clock;
    std::unique_ptr<Recording> _recording;
    std::optional<runtime::EventSink> _amplitudeSink;
};

} // namespace ketravo::host
