#pragma once
// A Recorder whose answers the test decides: permission, a start failure, and a stop that
// answers only when the test says so (or never).

#include "recording/completer.h"
#include "recording/recorder.h"

#include <QFile>
#include <stdexcept>

namespace ketravo::test {

class FakeRecorder final : public Recorder
{
public:
    // A stop still unanswered fails now, so that no waiting coroutine outlives the test.
    ~FakeRecorder() override
    {
        if (pendingStop) {
            failStop("recorder gone");
        }
    }

    QCoro::Task<bool> hasPermission() override { co_return permitted; }

    QCoro::Task<void> start(QString path) override
    {
        ++starts;
        if (startFailure) {
            throw std::runtime_error(startFailure->toStdString());
        }
        startedPath = path;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("audio");
        }
        co_return;
    }

    QCoro::Task<RecordingResult> stop() override
    {
        ++stops;
        pendingStop = Completer<RecordingResult>();
        co_return co_await pendingStop->future();
    }

    void answerStop(std::chrono::milliseconds duration = std::chrono::milliseconds(2500))
    {
        pendingStop->complete(RecordingResult{startedPath, duration, 5});
    }

    void failStop(const char* why)
    {
        pendingStop->fail(std::make_exception_ptr(std::runtime_error(why)));
    }

    bool permitted = true;
    std::optional<QString> startFailure;
    QString startedPath;
    int starts = 0;
    int stops = 0;
    std::optional<Completer<RecordingResult>> pendingStop;
};

} // namespace ketravo::test
