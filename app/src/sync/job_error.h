#pragma once
// What the sync engine needs to know about an error a job failed with: its text
// form for the log and the job's `lastError`, and the ApiException inside it, if any.

#include "api/api_error.h"

#include <QString>
#include <exception>
#include <optional>

namespace ketravo {

// ApiException's own text form, another exception's what(), or "unknown error".
QString jobErrorText(const std::exception_ptr& error);

std::optional<ApiException> apiExceptionIn(const std::exception_ptr& error);

} // namespace ketravo
