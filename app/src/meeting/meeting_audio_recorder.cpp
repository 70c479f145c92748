/*
 * Records a meeting through a platform channel, keeping the path and start time so that stop() can
 * fill gaps in the reply.
 */
#include "meeting/meeting_audio_recorder.h"

#include <QVariantMap>

namespace ketravo {

namespace {

// A key missing from the reply gives an invalid variant, which fails this test and leads to the
// fallback.
bool isNumber(const QVariant& value)
{
    return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int ||
           value.typeId() == QMetaType::Double;
}

} // namespace

MeetingAudioRecorder::MeetingAudioRecorder(runtime::MessengerEnd& messenger, Clock clock)
    : _channel(messenger, QStringLiteral("kt.meetingrecorder"))
    , _clock(std::move(clock))
{}

QCoro::Task<bool> MeetingAudioRecorder::hasPermission()
{
    co_return true;
}

QCoro::Task<void> MeetingAudioRecorder::start(QString path)
{
    // Both are set before the call, so the measured time includes the start-up, and they remain
    // set if the call fails.
    _path = path;
    _startedAt = _clock();
    const runtime::MethodChannel channel = _channel;
    QVariantMap arguments{{QStringLiteral("path"), path}};
    co_await channel.invokeMethod(QStringLiteral("start"), std::move(arguments));
}

QCoro::Task<RecordingResult> MeetingAudioRecorder::stop()
{
    const runtime::MethodChannel channel = _channel;
    const Lifetime::Watch alive = _lifetime.watch();
    const QVariantMap reply = (co_await channel.invokeMethod(QStringLiteral("stop"))).toMap();
    // The recorder may be gone after the wait, so this comes before any member is used again.
    alive.check();

    RecordingResult result;
    const QVariant path = reply.value(QStringLiteral("path"));
    result.path = path.typeId() == QMetaType::QString ? path.toString() : _path.value_or(QString());
    const QVariant durationMs = reply.value(QStringLiteral("durationMs"));
    if (isNumber(durationMs)) {
        result.duration = std::chrono::milliseconds(durationMs.toLongLong());
    } else if (_startedAt) {
        // Without a reported duration, the time since start() serves.
        result.duration =
            std::chrono::duration_cast<std::chrono::milliseconds>(_clock() - *_startedAt);
    }
    const QVariant sizeBytes = reply.value(QStringLiteral("sizeBytes"));
    result.sizeBytes = isNumber(sizeBytes) ? sizeBytes.toLongLong() : 0;
    // Cleared so that a later stop() cannot reuse them; a failed call never gets here and keeps
    // both.
    _startedAt.reset();
    _path.reset();
    co_return result;
}

} // namespace ketravo
