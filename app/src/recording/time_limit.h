#pragma once
// withinLimit(task, limit): the task's value, or nothing when `limit` (a pause already
// running) ends first. The task's failure reaches the caller when it comes first. A task
// that answers after the limit keeps running on its own; its answer is dropped.

#include "recording/completer.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace ketravo {

namespace detail {

template <typename T>
QCoro::Task<void> deliverResult(QCoro::Task<T> task, Completer<std::optional<T>> outcome)
{
    try {
        outcome.complete(co_await std::move(task));
    } catch (...) {
        outcome.fail(std::current_exception());
    }
}

template <typename T>
QCoro::Task<void> deliverTimeout(QCoro::Task<void> limit, Completer<std::optional<T>> outcome)
{
    try {
        co_await std::move(limit);
    } catch (...) {
        // A pause that failed still ends the wait.
    }
    outcome.complete(std::nullopt);
}

} // namespace detail

template <typename T>
QCoro::Task<std::optional<T>> withinLimit(QCoro::Task<T> task, QCoro::Task<void> limit)
{
    Completer<std::optional<T>> outcome;
    detail::deliverResult(std::move(task), outcome);
    detail::deliverTimeout<T>(std::move(limit), outcome);
    co_return co_await outcome.future();
}

} // namespace ketravo
