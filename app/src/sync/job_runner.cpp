/*
 * Works through queued jobs with two coroutines: drain() claims a job, _run() awaits its handler
 * and reports the outcome to the queue, and the returned bool tells drain() whether to claim
 * another. Both hold the shared Lifetime, because the runner can be destroyed while they wait.
 * After a wait they check runnerGone before using a member again.
 */
#include "sync/job_runner.h"

#include "core/exception_text.h"
#include "sync/job_error.h"
#include "sync/sync_log.h"

#include <QDebug>

namespace ketravo {

namespace {

QString jobLabel(const SyncJob& job)
{
    return QStringLiteral("%1 #%2").arg(enumName(job.type)).arg(job.id);
}

} // namespace

JobRunner::JobRunner(JobQueue& queue, Handlers handlers, FailureCallback onFailure)
    : _queue(queue)
    , _handlers(std::move(handlers))
    , _onFailure(std::move(onFailure))
{}

JobRunner::~JobRunner()
{
    _lifetime->runnerGone = true;
}

QCoro::Task<void> JobRunner::drain()
{
    // The coroutine's own reference keeps the flags readable once the runner and its _lifetime
    // member are gone.
    const LifetimeRef lifetime = _lifetime;
    if (isDraining() || lifetime->stopped) {
        co_return;
    }
    // Taken before the first wait, so that a second drain() called during that wait sees
    // isDraining() and returns at once.
    const PendingWork::Ticket draining = lifetime->drains->begin();
    if (!_firstDrainDone) {
        _firstDrainDone = true;
        co_await _queue.recoverInterruptedJobs();
        if (lifetime->runnerGone) {
            co_return;
        }
    }
    // At every drain, not only the first: an app left running for weeks would otherwise
    // keep every job it ever finished, and each claim would wade through them.
    const qint64 pruned = co_await _queue.pruneFinished();
    if (lifetime->runnerGone) {
        co_return;
    }
    if (pruned > 0) {
        qCInfo(jobRunnerLog).noquote()
            << QStringLiteral("[JobRunner] pruned %1 finished job(s)").arg(pruned);
    }
    while (!lifetime->stopped) {
        std::optional<SyncJob> claimed = co_await _queue.claimNext();
        if (lifetime->runnerGone || !claimed) {
            break;
        }
        const bool keepGoing = co_await _run(*claimed, lifetime);
        if (!keepGoing || lifetime->runnerGone) {
            break;
        }
    }
}

QCoro::Task<void> JobRunner::drainEnded()
{
    const std::shared_ptr<PendingWork> drains = _lifetime->drains;
    co_await drains->untilIdle();
}

QCoro::Task<void> JobRunner::stop()
{
    // Takes effect in the call itself, even before the returned task is awaited, since stop() is
    // not a coroutine.
    _lifetime->stopped = true;
    return drainEnded();
}

void JobRunner::resume()
{
    _lifetime->stopped = false;
}

QCoro::Task<bool> JobRunner::_run(SyncJob job, LifetimeRef lifetime)
{
    const auto handler = _handlers.find(job.type);
    if (handler == _handlers.end()) {
        const QString error = QStringLiteral("no handler for ") + enumName(job.type);
        co_await _queue.fail(job.id, error);
        co_return true;
    }

    // Carried out of the try block because C++ allows no co_await inside a catch handler, and
    // recording the failure needs one.
    std::exception_ptr failure;
    try {
        co_await handler->second(job);
        // The runner may have gone while the handler ran; _queue is then out of reach, so the
        // job's outcome is not recorded here.
        if (lifetime->runnerGone) {
            co_return false;
        }
        co_await _queue.complete(job.id);
        qCInfo(jobRunnerLog).noquote()
            << QStringLiteral("[JobRunner] ") + jobLabel(job) + QStringLiteral(" ✓ done");
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }

    if (lifetime->runnerGone) {
        co_return false;
    }
    const QString errorText = exceptionText(failure);
    qCWarning(jobRunnerLog).noquote() << QStringLiteral("[JobRunner] ") + jobLabel(job) +
                                             QStringLiteral(" ✗ failed: ") + errorText;
    const std::optional<ApiException> apiError = apiExceptionIn(failure);
    // Tested before fail(), which would count an attempt; returning false then ends the loop in
    // drain().
    if (apiError && apiError->isAuthFailure()) {
        co_await _queue.deferWithoutAttempt(job.id, errorText);
        qCWarning(jobRunnerLog).noquote()
            << QStringLiteral("[JobRunner] no usable session — pausing the "
                              "queue (%1 deferred, attempt not spent)")
                   .arg(jobLabel(job));
        co_return false;
    }
    const bool givenUp = co_await _queue.fail(job.id, errorText);
    if (lifetime->runnerGone) {
        co_return false;
    }
    // Reached with true only on the failure that used up the attempts; earlier ones stay in the
    // queue and are not reported to the callback.
    if (givenUp && _onFailure) {
        _onFailure(job, failure);
    }
    co_return true;
}

} // namespace ketravo
