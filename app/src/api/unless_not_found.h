#pragma once
// Calls on a record the server may already have deleted: a 404 answer is an outcome the
// caller handles, every other failure is thrown on as it came.

#include "api/api_error.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace ketravo {

/// The call's answer, or nothing when the server answered 404.
template <typename T> QCoro::Task<std::optional<T>> unlessNotFound(QCoro::Task<T> call)
{
    try {
        co_return co_await std::move(call);
    } catch (const ApiException& error) {
        if (error.status() != 404) {
            throw;
        }
    }
    co_return std::nullopt;
}

/// The call, where a 404 answer counts as done.
QCoro::Task<void> unlessNotFound(QCoro::Task<void> call);

} // namespace ketravo
