/*
 * Takes one recording at a time from the permission check to its result. startAndAwait() starts
 * the recorder and then stays suspended on a Completer until stop() delivers a result or cancel()
 * delivers none. _starting covers the time until the recorder runs and _isRecording the time after
 * that; either one turns a second start away. Other calls can run during each await, so the state
 * is looked at again afterwards.
 */
#include "recording/recording_controller.h"

#include "core/exception_text.h"
#include "recording/recording_log.h"
#include "recording/time_limit.h"

#include <QDebug>
#include <exception>

namespace ketravo {

RecordingController::RecordingController(Recorder& recorder, const RecordingFiles& files,
                                         RecordingTimers& timers, QObject* parent)
    : QObject(parent)
    , _recorder(recorder)
    , _files(files)
    , _timers(timers)
{}

QCoro::Task<std::optional<RecordingResult>> RecordingController::startAndAwait()
{
    // The refused caller gets the same empty answer as a cancelled one, and the error of the
    // running attempt is left alone.
    if (_isRecording || _starting) {
        co_return std::nullopt;
    }
    _error.reset();
    _starting = true;
    const Lifetime::Watch alive = _lifetime.watch();

    // Stays false when the check throws, so a failed check is treated as a denied permission.
    bool permitted = false;
    try {
        permitted = co_await _recorder.hasPermission();
    } catch (const std::exception& error) {
        qCDebug(recordingControllerLog).noquote()
            << QStringLiteral("[RecordingController] permission check failed: ") +
                   QString::fromUtf8(error.what());
    }
    alive.check();
    if (!permitted) {
        _starting = false;
        _error = QStringLiteral("Microphone permission denied.");
        emit changed();
        co_return std::nullopt;
    }

    const QString path = _files.newRecordingPath();
    _currentPath = path;
    // Marked before the recorder starts, so a recording that is cut short is already noted as
    // unsaved.
    _files.markUnsaved(path);
    _selfRecording(true);
    std::exception_ptr startFailure;
    try {
        co_await _recorder.start(path);
    } catch (...) {
        // Kept for later, so that alive.check() comes before the members are touched, whether the
        // start failed or not.
        startFailure = std::current_exception();
    }
    alive.check();
    _starting = false;
    if (startFailure) {
        _selfRecording(false);
        _files.discard(path);
        _currentPath.reset();
        _error = QStringLiteral("Could not start recording: ") + exceptionText(startFailure);
        emit changed();
        co_return std::nullopt;
    }

    _isRecording = true;
    _elapsed = std::chrono::seconds(0);
    Completer<std::optional<RecordingResult>> pending;
    // Copies share one result: the local one can still be awaited after _endRecording() empties
    // the member. It is set before changed() is emitted, so a listener that stops at once finds
    // it.
    _pendingResult = pending;
    _ticker = _timers.startTicker(std::chrono::seconds(1), [this] {
        _elapsed += std::chrono::seconds(1);
        emit changed();
    });
    emit changed();
    co_return co_await pending.future();
}

// Called before the recorder's stop is awaited, so a second stop() or cancel() returns early at
// its _isRecording check.
std::optional<Completer<std::optional<RecordingResult>>> RecordingController::_endRecording()
{
    _ticker.reset();
    _isRecording = false;
    emit changed();
    return std::exchange(_pendingResult, std::nullopt);
}

QCoro::Task<void> RecordingController::stop()
{
    if (!_isRecording) {
        co_return;
    }
    // Copied now, because a recording started during the await below would overwrite both members.
    const std::chrono::seconds elapsed = _elapsed;
    const std::optional<QString> path = _currentPath;
    std::optional<Completer<std::optional<RecordingResult>>> pending = _endRecording();
    const Lifetime::Watch alive = _lifetime.watch();

    std::optional<RecordingResult> delivered;
    try {
        const std::optional<RecordingResult> result =
            co_await withinLimit(_recorder.stop(), _timers.pause(stopLimit));
        if (result) {
            delivered = result;
        } else {
            qCDebug(recordingControllerLog).noquote()
                << QStringLiteral(
                       "[RecordingController] stop TIMED OUT after %1s — recorder.stop() "
                       "hung; audio may be missing/partial at %2")
                       .arg(stopLimit.count())
                       .arg(path.value_or(QStringLiteral("null")));
            if (alive) {
                _error = QStringLiteral("Recording was slow to finalize — saved what we captured.");
                emit changed();
            }
            // The duration comes from the ticker, so 12 ticks give 12 seconds; the size 0 stands
            // for unknown.
            delivered = RecordingResult{path.value_or(QString()), elapsed, 0};
        }
    } catch (const std::exception& error) {
        // delivered stays empty here, so the waiting caller gets no result and the reason is in
        // _error.
        if (alive) {
            _error = QStringLiteral("Could not stop recording: ") + QString::fromUtf8(error.what());
            emit changed();
        }
    }
    if (pending) {
        // Resumes the coroutine waiting in startAndAwait() inside this call. Its caller may start
        // another recording before this returns, so the state is checked only afterwards.
        pending->complete(delivered);
    }
    // A new recording may have started while this one was finishing: leave it alone.
    if (alive && !_isRecording && !_starting) {
        _currentPath.reset();
        _selfRecording(false);
    }
}

QCoro::Task<void> RecordingController::cancel()
{
    if (!_isRecording) {
        co_return;
    }
    std::optional<Completer<std::optional<RecordingResult>>> pending = _endRecording();
    // Taken out before the await, so the discard below cannot hit the path of a newer recording.
    const std::optional<QString> path = std::exchange(_currentPath, std::nullopt);
    if (pending) {
        // The caller is answered at once and does not wait for the recorder to end.
        pending->complete(std::nullopt);
    }
    const Lifetime::Watch alive = _lifetime.watch();
    try {
        // Awaited before the file is discarded, to give the recorder time to finish with it, up to
        // the limit.
        co_await withinLimit(_recorder.stop(), _timers.pause(stopLimit));
    } catch (const std::exception&) {
        // The user threw the recording away; how the recorder ended does not matter.
    }
    // Nobody will save a cancelled recording, so nothing may recover it later either.
    if (path) {
        _files.discard(*path);
    }
    if (alive && !_isRecording && !_starting) {
        // Skipped when a new recording is under way, as it would withdraw that recording's own
        // announcement.
        _selfRecording(false);
    }
}

void RecordingController::setFlowError(QString message)
{
    _error = std::move(message);
    emit changed();
}

void RecordingController::clearError()
{
    if (_error) {
        _error.reset();
        emit changed();
    }
}

void RecordingController::setSheetVisible(bool visible)
{
    if (visible != _sheetVisible) {
        _sheetVisible = visible;
        emit changed();
    }
}

void RecordingController::requestReopen()
{
    if (_onReopenRequested) {
        _onReopenRequested();
    }
}

void RecordingController::setOnReopenRequested(std::function<void()> callback)
{
    _onReopenRequested = std::move(callback);
}

void RecordingController::setOnSelfRecordingChanged(std::function<void(bool)> callback)
{
    _onSelfRecordingChanged = std::move(callback);
}

void RecordingController::_selfRecording(bool recording) const
{
    if (_onSelfRecordingChanged) {
        _onSelfRecordingChanged(recording);
    }
}

} // namespace ketravo
