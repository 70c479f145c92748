/*
 * Runs one meeting recording at a time, driven by "start" and "stop" calls. Opening the captures
 * and processing the tracks run on worker threads, while the coroutines and the amplitude sink
 * stay on the recorder's thread. _recording is the shared state: empty when idle, without a
 * capture while starting, and with one while recording. stop() takes it away before processing, so
 * the recorder is free for the next start in the meantime.
 */
#include "meeting_recorder.h"

#include "host_logging.h"
#include "pulse_meeting_capture.h"

#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <ketravo/audio/processing_error.h>
#include <ketravo/runtime/channel_errors.h>
#include <ketravo/runtime/method_channel.h>

namespace ketravo::host {

namespace {

const QString channelName = QStringLiteral("kt.meetingrecorder");

runtime::PlatformError stopFailed(const QString& reason)
{
    return runtime::PlatformError(QStringLiteral("stop_failed"), reason);
}

// The timer is shared so that every copy of the returned function counts from the same origin.
// Only differences between two readings have a meaning.
MeetingRecorder::Clock monotonicClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

// Carries the result of opening the captures back from the worker thread. A null capture marks
// failure, and `error` then holds the reason.
struct Attempt
{
    std::shared_ptr<PulseMeetingCapture> capture;
    QString error;
};

// Carries the result of processing back from the worker thread. An empty `meeting` marks failure.
struct Outcome
{
    std::optional<FinishedMeeting> meeting;
    QString error;
};

} // namespace

MeetingRecorder::MeetingRecorder(QString recordingsDirectory, Clock clock, QObject* parent)
    : QObject(parent)
    , _directory(std::move(recordingsDirectory))
    , _clock(clock ? std::move(clock) : monotonicClock())
{}

MeetingRecorder::~MeetingRecorder() = default;

void MeetingRecorder::install(runtime::MessengerEnd& messenger)
{
    // The handlers capture `this`, so the recorder must outlive the messenger's use of them.
    runtime::MethodChannel(messenger, channelName)
        .setMethodCallHandler([this](runtime::MethodCall call) -> QCoro::Task<QVariant> {
            if (call.method == QLatin1String("start")) {
                const QVariant path = call.arguments.toMap().value(QStringLiteral("path"));
                if (call.arguments.typeId() != QMetaType::QVariantMap ||
                    path.typeId() != QMetaType::QString) {
                    throw runtime::PlatformError(QStringLiteral("bad_args"),
                                                 QStringLiteral("Missing 'path'."));
                }
                co_await start(path.toString());
                co_return QVariant();
            }
            if (call.method == QLatin1String("stop")) {
                co_return co_await stop();
            }
            throw runtime::NotImplementedError(channelName, call.method);
        });
    runtime::EventChannel(messenger, QStringLiteral("kt.meetingrecorder/amplitude"))
        .setStreamHandler({[this](const QVariant&, runtime::EventSink sink) {
                               // A new listener replaces the previous sink, and cancelling empties
                               // it, which stops the levels from being sent.
                               _amplitudeSink = std::move(sink);
                               return std::optional<runtime::PlatformError>();
                           },
                           [this](const QVariant&) { _amplitudeSink.reset(); }});
}

QCoro::Task<void> MeetingRecorder::start(QString path)
{
    // A repeated start returns without an error and without waiting, even if the first one is
    // still opening its captures and might yet fail.
    if (_recording) {
        co_return;
    }
    // Claimed before the first wait, so a second "start" meanwhile finds it.
    _recording = std::make_unique<Recording>();
    _recording->output = path;
    _recording->tracks = newMeetingTrackPair(_directory);
    // A copy for the worker, which must not read _recording while this thread may change it.
    const MeetingTrackPair tracks = _recording->tracks;
    QPointer<MeetingRecorder> self(this);
    // Computes the RMS of one buffer: samples 0.5, -0.5, 0.5, -0.5 sum to 1.0 when squared, divide
    // to 0.25 and give 0.5. An empty buffer is skipped because it would divide by zero. The queued
    // call moves the level to the recorder's thread, the one that sets and clears the sink.
    auto onMicrophone = [self](const float* samples, std::size_t count) {
        if (count == 0) {
            return;
        }
        double sum = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            sum += static_cast<double>(samples[i]) * samples[i];
        }
        const double level = std::sqrt(sum / static_cast<double>(count));
        QMetaObject::invokeMethod(
            self.data(), [self, level] { self->_sendLevel(level); }, Qt::QueuedConnection);
    };
    const QString directory = _directory;
    // The future is a named variable: temporaries inside a co_await expression are
    // destroyed twice by this compiler.
    QFuture<Attempt> starting = QtConcurrent::run([tracks, directory, onMicrophone] {
        Attempt attempt;
        try {
            // mkpath() also succeeds when the directory already exists, so this fails only if it
            // cannot be made.
            if (!QDir().mkpath(directory)) {
                throw PulseError("cannot create " + directory.toStdString());
            }
            attempt.capture = std::make_shared<PulseMeetingCapture>(tracks, onMicrophone);
        } catch (const std::exception& error) {
            attempt.error = QString::fromStdString(error.what());
        }
        return attempt;
    });
    Attempt attempt = co_await starting;
    // The recorder may have been destroyed during the wait, so no member may be touched before
    // this check. A capture that did open is then released along with `attempt`.
    if (!self) {
        co_return;
    }
    if (!attempt.capture) {
        // A failed attempt may have created one track or both; removing a file that is not there
        // does no harm. Clearing _recording lets a later start try again instead of returning
        // early.
        QFile::remove(tracks.microphone);
        QFile::remove(tracks.system);
        _recording.reset();
        qCWarning(meetingRecorderLog).noquote()
            << "[MeetingRecorder] start failed:" << attempt.error;
        throw runtime::PlatformError(QStringLiteral("start_failed"), attempt.error);
    }
    _recording->capture = std::move(attempt.capture);
    // Read only now, so the time spent opening the captures is not part of the duration.
    _recording->startedAt = _clock();
}

QCoro::Task<QVariantMap> MeetingRecorder::stop()
{
    // The second test covers a stop that arrives while start() is still waiting: the recording is
    // claimed but has no capture yet.
    if (!_recording || !_recording->capture) {
        throw stopFailed(QStringLiteral("notRecording"));
    }
    // Taken before processing. A start at 1000 and a stop at 61000 give 60000 ms, however long the
    // mixdown takes.
    const std::int64_t durationMs = _clock() - _recording->startedAt;
    // Moving it out makes a second stop fail with "notRecording" and lets a new start begin during
    // processing. The worker's shared pointer keeps the tracks and the output path alive.
    std::shared_ptr<Recording> recording = std::move(_recording);
    QFuture<Outcome> processing = QtConcurrent::run([recording] {
        // Drops the only reference, so the capture is destroyed on the worker thread before its
        // tracks are read.
        recording->capture.reset();
        Outcome outcome;
        try {
            outcome.meeting = finishMeetingTracks(recording->tracks, recording->output);
        } catch (const audio::ProcessingError& error) {
            // The short name from what() becomes the message the app receives; the detail goes
            // only to the log.
            qCWarning(meetingRecorderLog).noquote()
                << "[MeetingRecorder] processing failed:" << error.what()
                << QString::fromStdString(error.detail());
            outcome.error = QString::fromLatin1(error.what());
        } catch (const std::exception& error) {
            outcome.error = QString::fromStdString(error.what());
        }
        return outcome;
    });
    // Nothing after this wait touches a member, so unlike start() there is no check that the
    // recorder still exists.
    const Outcome outcome = co_await processing;
    if (!outcome.meeting) {
        throw stopFailed(outcome.error);
    }
    co_return QVariantMap{{QStringLiteral("path"), outcome.meeting->path},
                          {QStringLiteral("durationMs"), qint64(durationMs)},
                          {QStringLiteral("sizeBytes"), qint64(outcome.meeting->sizeBytes)}};
}

void MeetingRecorder::_sendLevel(double level)
{
    // The listener may have cancelled between the queueing of this call and its arrival.
    if (_amplitudeSink) {
        _amplitudeSink->success(level);
    }
}

} // namespace ketravo::host
