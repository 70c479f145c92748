#include "core/deadline.h"

#include "core/next_emission.h"

#include <QObject>
#include <QTimer>
#include <memory>

namespace ketravo {

namespace {

// Shared by the work and the waiter, so whichever outlives the other still has it.
class SharedOutcome : public QObject
{
    Q_OBJECT

public:
    DeadlineOutcome outcome;

signals:
    // Once when the work ends; also used to end the wait at the limit.
    void finished();
};

QCoro::Task<void> runInto(std::function<QCoro::Task<void>()> work,
                          std::shared_ptr<SharedOutcome> shared)
{
    try {
        co_await work();
    } catch (...) {
        shared->outcome.error = std::current_exception();
    }
    shared->outcome.finished = true;
    emit shared->finished();
}

} // namespace

QCoro::Task<DeadlineOutcome> waitWithDeadline(std::function<QCoro::Task<void>()> work,
                                              std::chrono::milliseconds limit)
{
    const auto shared = std::make_shared<SharedOutcome>();
    runInto(std::move(work), shared);
    if (!shared->outcome.finished) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, shared.get(), &SharedOutcome::finished);
        timer.start(limit);
        co_await nextEmission(shared.get(), &SharedOutcome::finished);
    }
    co_return shared->outcome;
}

} // namespace ketravo

#include "deadline.moc"
