/*
 * Awaits the call and drops its ApiException when the status is 404, rethrowing others.
 */
#include "api/unless_not_found.h"

namespace ketravo {

QCoro::Task<void> unlessNotFound(QCoro::Task<void> call)
{
    try {
        co_await std::move(call);
    } catch (const ApiException& error) {
        if (error.status() != 404) {
            throw;
        }
    }
}

} // namespace ketravo
