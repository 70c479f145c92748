#pragma once
// onWorkerThread(work): runs blocking work (a sound server round trip, finishing a file) on
// a thread of its own and resumes the awaiting coroutine on the application's event loop with
// the work's value or failure.

#include "recording/completer.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <functional>
#include <thread>

namespace ketravo {

template <typename T> QCoro::Task<T> onWorkerThread(std::function<T()> work)
{
    Completer<T> outcome;
    std::thread([work = std::move(work), outcome]() mutable {
        std::function<void()> deliver;
        try {
            deliver = [outcome, value = work()]() mutable { outcome.complete(std::move(value)); };
        } catch (...) {
            deliver = [outcome, error = std::current_exception()]() mutable {
                outcome.fail(error);
            };
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(deliver),
                                  Qt::QueuedConnection);
    }).detach();
    co_return co_await outcome.future();
}

} // namespace ketravo
