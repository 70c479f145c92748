#pragma once
// What the sync engine needs to know about an error a job failed with beyond its text
// (core/exception_text.h): the ApiException inside it, if any.

#include "api/api_error.h"

#include <QString>
#include <exception>
#include <optional>

namespace ketravo {

std::optional<ApiException> apiExceptionIn(const std::exception_ptr& error);

} // namespace ketravo
