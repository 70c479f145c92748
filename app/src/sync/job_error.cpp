#include "sync/job_error.h"

namespace ketravo {

QString jobErrorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& apiError) {
        return apiError.toString();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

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
