/*
 * Records a microphone into a file by joining a PulseCapture to a VoiceEncoder in a Session, with
 * opening and finishing sent to worker threads. start() opens the session; stop() takes it out,
 * finishes it and then reads the file's size from disk. Samples arrive on the client library's
 * thread, so the encoder and the failure text are used under the session's lock.
 */
#include "platform/linux/platform_recorder.h"

#include "ketravo/audio/voice_encoder.h"
#include "platform/linux/platform_log.h"
#include "platform/linux/pulse_capture.h"
#include "platform/linux/worker_thread.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <mutex>
#include <stdexcept>

namespace ketravo {

// One running recording: the capture hands samples to the encoder on the client library's
// thread; a write that fails ends the encoding and is reported at stop.
struct PlatformRecorder::Session
{
    std::unique_ptr<PulseCapture> capture;
    std::unique_ptr<audio::VoiceEncoder> encoder;
    std::mutex lock;
    // Text of the first failed write; writes go on only while it is empty.
    std::string failure;

    void write(const float* samples, std::size_t count)
    {
        const std::lock_guard guard(lock);
        if (!failure.empty()) {
            return;
        }
        // Caught here because the caller is a callback of a C library, through which an exception
        // must not unwind.
        try {
            encoder->write(samples, count);
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }

    void finish()
    {
        // Stopped before the lock is taken: stop() waits for a running sample callback, and that
        // callback may be waiting for this same lock in write(). Holding it here would deadlock.
        capture->stop();
        const std::lock_guard guard(lock);
        if (!failure.empty()) {
            throw std::runtime_error(failure);
        }
        encoder->finish();
    }
};

PlatformRecorder::PlatformRecorder(std::string source)
    : _source(std::move(source))
{}

PlatformRecorder::~PlatformRecorder()
{
    // A session is left only when stop() was not called. It is finished on the destroying thread,
    // which blocks, and a failure is logged because a destructor must not throw.
    if (_session) {
        try {
            _session->finish();
        } catch (const std::exception& error) {
            qCWarning(recorderLog).noquote() << QStringLiteral("[Recorder] unfinished at exit: ") +
                                                    QString::fromUtf8(error.what());
        }
    }
}

QCoro::Task<bool> PlatformRecorder::hasPermission()
{
    // Named task: see core/named_task.h.
    std::function<bool()> probe = [source = _source] {
        try {
            // Constructing the capture already connects and looks the source up, which is the
            // whole test; no stream is opened.
            const PulseCapture capture(source);
            return true;
        } catch (const PulseError& error) {
            qCDebug(recorderLog).noquote()
                << QStringLiteral("[Recorder] no microphone: ") + QString::fromUtf8(error.what());
            return false;
        }
    };
    co_return co_await onWorkerThread<bool>(std::move(probe));
}

QCoro::Task<void> PlatformRecorder::start(QString path)
{
    if (_session) {
        throw std::runtime_error("a recording is already running");
    }
    _currentPath = path;
    // The clock starts before the sound server is contacted, so the duration includes the time
    // taken to open the capture.
    _startedAt.emplace();
    _startedAt->start();
    qCDebug(recorderLog).noquote() << QStringLiteral("[Recorder] start → ") + path;
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir(parent).exists()) {
        QDir().mkpath(parent);
        qCDebug(recorderLog).noquote()
            << QStringLiteral("[Recorder] created missing parent dir ") + parent;
    }

    // Source and path are captured as copies, so the worker thread touches no members of the
    // recorder.
    std::function<std::shared_ptr<Session>()> open = [source = _source, file = path.toStdString()] {
        auto session = std::make_shared<Session>();
        session->capture = std::make_unique<PulseCapture>(source);
        session->encoder =
            std::make_unique<audio::VoiceEncoder>(file, session->capture->sampleRate());
        // A plain pointer, because a shared_ptr held by the capture's callback would make the
        // session own itself and never be freed.
        Session* target = session.get();
        session->capture->start(
            [target](const float* samples, std::size_t count) { target->write(samples, count); });
        return session;
    };
    // Set only once everything is open: a failed start leaves it null, and start() can be called
    // again.
    _session = co_await onWorkerThread<std::shared_ptr<Session>>(std::move(open));
    qCDebug(recorderLog).noquote() << QStringLiteral("[Recorder] started (isRecording=true)");
}

QCoro::Task<RecordingResult> PlatformRecorder::stop()
{
    qCDebug(recorderLog).noquote() << QStringLiteral("[Recorder] stop requested (currentPath=%1)")
                                          .arg(_currentPath.value_or(QStringLiteral("null")));
    std::optional<QString> written;
    // Taken out before the await, so a second stop() meanwhile does not finish the same session
    // twice.
    if (const std::shared_ptr<Session> session = std::exchange(_session, nullptr)) {
        std::function<bool()> finish = [session] {
            session->finish();
            // The value is not used; Completer keeps its result in a std::optional, which cannot
            // hold void.
            return true;
        };
        co_await onWorkerThread<bool>(std::move(finish));
        written = _currentPath;
    }
    qCDebug(recorderLog).noquote() << QStringLiteral("[Recorder] native stop returned path=") +
                                          written.value_or(QStringLiteral("null"));

    RecordingResult result;
    // Without a session, as after a failed start, the path last given to start() is reported, or
    // an empty one.
    result.path = written.value_or(_currentPath.value_or(QString()));
    result.duration = _startedAt ? std::chrono::milliseconds(_startedAt->elapsed())
                                 : std::chrono::milliseconds(0);
    const QFileInfo file(result.path);
    const bool exists = !result.path.isEmpty() && file.exists();
    result.sizeBytes = exists ? file.size() : 0;
    qCDebug(recorderLog).noquote()
        << QStringLiteral("[Recorder] stopped: path=%1 exists=%2 size=%3b duration=%4s")
               .arg(result.path, exists ? QStringLiteral("true") : QStringLiteral("false"))
               .arg(result.sizeBytes)
               .arg(std::chrono::duration_cast<std::chrono::seconds>(result.duration).count());
    _startedAt.reset();
    _currentPath.reset();
    co_return result;
}

} // namespace ketravo
