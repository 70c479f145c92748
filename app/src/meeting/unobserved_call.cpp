#include "meeting/unobserved_call.h"

#include "ketravo/runtime/channel_errors.h"

namespace ketravo {

namespace {

QCoro::Task<void> awaitIgnoringFailure(QCoro::Task<void> call)
{
    try {
        co_await std::move(call);
    } catch (const runtime::ChannelError&) {
        // Unobserved by design: the caller has nothing to do about it.
    }
}

} // namespace

void sendUnobserved(QCoro::Task<void> call)
{
    awaitIgnoringFailure(std::move(call));
}

} // namespace ketravo
