/*
 * Runs a reconnecting loop as a detached coroutine: a round opens the event stream, passes its
 * pieces through a line splitter and an event reader, and starts a detached routing task for an
 * event that decodes. The loop then waits out the back-off and begins again. The object can be
 * stopped, restarted or destroyed while the loop is suspended, so the loop checks its lifetime
 * watch and its generation after a co_await before it touches members again.
 */
#include "sync/realtime_sync.h"

#include "api/http_stream.h"
#include "core/detached_task.h"
#include "core/log_excerpt.h"
#include "sync/realtime_event_router.h"
#include "sync/sse_line_splitter.h"
#include "sync/sse_reader.h"
#include "sync/sync_log.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <algorithm>

namespace ketravo {

namespace {

const QString component = QStringLiteral("RealtimeSync");

HttpRequest eventStreamRequest(std::shared_ptr<CancelToken> cancel,
                               std::chrono::milliseconds silence)
{
    HttpRequest request{"GET", QStringLiteral("/api/v1/events")};
    request.setHeader("Accept", "text/event-stream");
    request.setHeader("Cache-Control", "no-cache");
    request.options.responseType = ResponseType::stream;
    // The receive time-out counts from the last byte, keep-alives included.
    request.options.receiveTimeout = silence;
    request.options.cancelToken = std::move(cancel);
    return request;
}

// The ticket sits in the coroutine frame, so the work counts as pending until it has finished or
// thrown. The counter is taken as a shared_ptr by value, which keeps it valid when the
// RealtimeSync is destroyed first.
QCoro::Task<void> counted(std::shared_ptr<PendingWork> pending,
                          std::function<QCoro::Task<void>()> work)
{
    const PendingWork::Ticket applying = pending->begin();
    co_await work();
}

} // namespace

RealtimeSync::RealtimeSync(HttpClient& authenticated, ServerEventTarget& notes,
                           ServerEventTarget& tasks, Delay delay, std::chrono::milliseconds silence)
    : _http(authenticated)
    , _notes(notes)
    , _tasks(tasks)
    , _delay(std::move(delay))
    , _silence(silence)
{}

RealtimeSync::~RealtimeSync()
{
    stop();
}

void RealtimeSync::start()
{
    if (_running) {
        return;
    }
    // Set before _run is called: the coroutine runs at once up to its first suspension and reads
    // the flag on the way. The raised generation makes a loop left over from before a stop() end
    // at its next check.
    _running = true;
    startDetached(_run(++_generation), component, QStringLiteral("run loop"));
}

void RealtimeSync::stop()
{
    _running = false;
    // The token leaves the member before it is cancelled, so a stop() reached while cancel() runs
    // finds nothing left to cancel.
    if (const std::shared_ptr<CancelToken> cancel = std::exchange(_cancel, nullptr)) {
        cancel->cancel();
    }
}

QCoro::Task<void> RealtimeSync::eventsApplied()
{
    // The local copy keeps the counter alive during the wait, even if this object goes away
    // meanwhile.
    const std::shared_ptr<PendingWork> applying = _applying;
    co_await applying->untilIdle();
}

QCoro::Task<void> RealtimeSync::waitOnTimer(std::chrono::milliseconds pause)
{
    co_await QCoro::sleepFor(pause);
}

QCoro::Task<void> RealtimeSync::_run(quint64 generation)
{
    const Lifetime::Watch alive = _lifetime.watch();
    while (true) {
        // The error text is carried out of the handler because co_await is not allowed inside a
        // catch block, and the pause below has to be awaited.
        std::optional<QString> failure;
        try {
            co_await _streamOnce(generation);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        // The watch is tested first, since _isCurrent reads a member. Only the generation counts
        // here: a loop that was stopped but not replaced may still reset the back-off below.
        if (!alive || !_isCurrent(generation)) {
            co_return;
        }
        // Only a stream that ended without an error resets the pause. After failures with pauses
        // of 1, 2 and 4 s, a clean end brings the next pause back to 1 s. An error that comes
        // after stop() is not logged, as cancelling the request can cause it.
        if (!failure) {
            _backOff = firstBackOff;
        } else if (_running) {
            qCWarning(realtimeSyncLog).noquote()
                << QStringLiteral("[RealtimeSync] stream error: ") + logExcerpt(*failure);
        }
        if (!_running) {
            co_return;
        }
        const std::chrono::milliseconds pause = _backOff;
        QCoro::Task<void> wait = _delay(pause);
        co_await std::move(wait);
        if (!alive || !_shouldGoOn(generation)) {
            co_return;
        }
        // Doubled only after the wait, once the loop is known to be current. The cap turns 16 s
        // into 30 s instead of 32 s.
        _backOff = std::min(_backOff * 2, longestBackOff);
    }
}

QCoro::Task<void> RealtimeSync::_streamOnce(quint64 generation)
{
    const Lifetime::Watch alive = _lifetime.watch();
    const auto cancel = std::make_shared<CancelToken>();
    _cancel = cancel;
    HttpRequest request = eventStreamRequest(cancel, _silence);
    const HttpResponse response = co_await _http.send(std::move(request));
    if (!response.stream) {
        co_return;
    }
    // Cancels through the local token: _cancel may already hold the token of a newer loop, or be
    // gone with the object.
    if (!alive || !_shouldGoOn(generation)) {
        cancel->cancel();
        co_return;
    }
    qCInfo(realtimeSyncLog).noquote()
        << QStringLiteral("[RealtimeSync] connected — listening for note/task events");

    SseLineSplitter splitter;
    ServerSentEventReader reader;
    try {
        while (const std::optional<QByteArray> piece = co_await response.stream->next()) {
            for (const SseLine& line : splitter.feed(*piece)) {
                // Checked for each line, not just each piece, because _dispatch runs repository
                // code right away up to its first suspension, and that may stop or replace this
                // loop.
                if (!alive || !_shouldGoOn(generation)) {
                    cancel->cancel();
                    co_return;
                }
                if (const std::optional<ServerSentEvent> event = reader.takeLine(line)) {
                    _dispatch(*event);
                }
            }
        }
    } catch (...) {
        // An exception from decoding an event in _dispatch lands here too, while the body is still
        // open. The request is cancelled before _run sees the error and treats the stream as
        // failed.
        cancel->cancel();
        throw;
    }
}

void RealtimeSync::_dispatch(const ServerSentEvent& event)
{
    DecodedRealtimeEvent decoded = decodeRealtimeEvent(event);
    if (const auto* dropped = std::get_if<DroppedRealtimeEvent>(&decoded)) {
        if (dropped->warning) {
            qCWarning(realtimeSyncLog).noquote() << *dropped->warning;
        }
        return;
    }
    // The routing captures the two targets instead of this, so it can finish after the
    // RealtimeSync has been destroyed.
    ServerEventTarget& notes = _notes;
    ServerEventTarget& tasks = _tasks;
    auto route = [&notes, &tasks, event = std::get<RealtimeEvent>(std::move(decoded))] {
        return routeRealtimeEvent(notes, tasks, event);
    };
    startDetached(counted(_applying, std::move(route)), component, QStringLiteral("event routing"));
}

} // namespace ketravo
