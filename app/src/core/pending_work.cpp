/*
 * Tickets raise and lower a shared count, and its drop to zero wakes the waiters.
 */
#include "core/pending_work.h"

#include "core/next_emission.h"

namespace ketravo {

PendingWork::Ticket::Ticket(std::shared_ptr<PendingWork> work)
    : _work(std::move(work))
{
    ++_work->_running;
}

PendingWork::Ticket::~Ticket()
{
    if (--_work->_running == 0) {
        emit _work->becameIdle();
    }
}

std::shared_ptr<PendingWork> PendingWork::create()
{
    return std::shared_ptr<PendingWork>(new PendingWork());
}

QCoro::Task<void> PendingWork::untilIdle()
{
    // Keeps the counter alive across the wait.
    const std::shared_ptr<PendingWork> self = shared_from_this();
    // Checked again after each wake-up, since new work may have begun before the queued
    // resumption.
    while (!self->isIdle()) {
        co_await nextEmission(self.get(), &PendingWork::becameIdle);
    }
}

} // namespace ketravo
