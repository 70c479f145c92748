#include "stop_signals.h"

#include <csignal>
#include <pthread.h>

namespace ketravo::devserver {

namespace {

sigset_t stopSignalSet()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

} // namespace

void StopSignals::block()
{
    const sigset_t signals = stopSignalSet();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

StopSignals::StopSignals(std::function<void()> onSignal)
    : _waiter([this, onSignal = std::move(onSignal)] {
        const sigset_t signals = stopSignalSet();
        int received = 0;
        sigwait(&signals, &received);
        if (!_closing) {
            onSignal();
        }
    })
{}

StopSignals::~StopSignals()
{
    _closing = true;
    // Aimed at the waiter alone; if it already returned, the signal stays pending
    // on a thread that is about to end.
    pthread_kill(_waiter.native_handle(), SIGTERM);
    _waiter.join();
}

} // namespace ketravo::devserver
