#pragma once
// Waiting for work with a time limit, without cancelling it: the work runs on after the
// waiter gives up (nobody awaits it then, and its outcome is dropped). Used where a step
// is worth a bounded wait but must not hold up what follows, such as the flush of
// pending sync before a sign-out.

#include <QCoro/QCoroTask>
#include <chrono>
#include <exception>
#include <functional>

namespace ketravo {

struct DeadlineOutcome
{
    // False when the limit passed first.
    bool finished = false;
    // The work's failure, when it finished by throwing.
    std::exception_ptr error;
};

// Starts `work` at once and completes when it ends or `limit` passes, whichever comes
// first. `work` must not need anything that ends with the waiter.
QCoro::Task<DeadlineOutcome> waitWithDeadline(std::function<QCoro::Task<void>()> work,
                                              std::chrono::milliseconds limit);

} // namespace ketravo
