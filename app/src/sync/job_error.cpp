/*
 * Rethrows the stored exception to sort it by type: an ApiException comes back as a copy, and any
 * other exception gives nothing.
 */
#include "sync/job_error.h"

namespace ketravo {

std::optional<ApiException> apiExceptionIn(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& apiError) {
        return apiError;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace ketravo
