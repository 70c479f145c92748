#pragma once
// Drives one Recorder for the screens: whether a recording runs, its whole elapsed seconds,
// the last message for the user, and the hand-over of the finished file to whoever started
// it. startAndAwait completes when that recording ends: with its result after stop(), with
// nothing after cancel() or when it could not start. stop() and cancel() turn the state idle
// at once and then wait for the recorder at most 6 seconds; a stop that takes longer still
// hands over what was captured. Every change is announced through changed().
//
// New recordings go to RecordingFiles and are marked unsaved until the receiver has put
// them into a note (RecordingFiles::markSaved); a cancelled one is removed.

#include "core/lifetime.h"
#include "recording/completer.h"
#include "recording/recorder.h"
#include "recording/recording_files.h"
#include "recording/recording_timers.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ketravo {

class RecordingController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    Q_PROPERTY(int elapsedSeconds READ elapsedSeconds NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(bool sheetVisible READ sheetVisible WRITE setSheetVisible NOTIFY changed)

public:
    static constexpr std::chrono::seconds stopLimit{6};

    // All three outlive the controller.
    RecordingController(Recorder& recorder, const RecordingFiles& files, RecordingTimers& timers,
                        QObject* parent = nullptr);

    bool isRecording() const { return _isRecording; }
    std::chrono::seconds elapsed() const { return _elapsed; }
    int elapsedSeconds() const { return static_cast<int>(_elapsed.count()); }
    const std::optional<QString>& error() const { return _error; }
    QString errorText() const { return _error.value_or(QString()); }
    bool sheetVisible() const { return _sheetVisible; }
    const std::optional<QString>& currentPath() const { return _currentPath; }
    const RecordingFiles& files() const { return _files; }

    QCoro::Task<std::optional<RecordingResult>> startAndAwait();
    QCoro::Task<void> stop();
    QCoro::Task<void> cancel();

    void setFlowError(QString message);
    void clearError();
    void setSheetVisible(bool visible);
    void requestReopen();

    // Set by the app shell: brings the new-note sheet back.
    void setOnReopenRequested(std::function<void()> callback);
    // Set by the composition root: tells the meeting watcher that the app itself uses the
    // microphone, so that it raises no meeting prompt for it.
    void setOnSelfRecordingChanged(std::function<void(bool)> callback);

signals:
    void changed();

private:
    void _selfRecording(bool recording) const;
    // Ends the running state; the pending hand-over is returned to the caller.
    std::optional<Completer<std::optional<RecordingResult>>> _endRecording();

    Recorder& _recorder;
    const RecordingFiles& _files;
    RecordingTimers& _timers;
    bool _isRecording = false;
    // Between the permission check and the recorder's start, so that a second start in that
    // time cannot begin a second recording.
    bool _starting = false;
    std::chrono::seconds _elapsed{0};
    std::optional<QString> _error;
    bool _sheetVisible = false;
    std::optional<QString> _currentPath;
    std::optional<Completer<std::optional<RecordingResult>>> _pendingResult;
    std::unique_ptr<RecordingTimers::Ticker> _ticker;
    std::function<void()> _onReopenRequested;
    std::function<void(bool)> _onSelfRecordingChanged;
    Lifetime _lifetime{"RecordingController"};
};

} // namespace ketravo
