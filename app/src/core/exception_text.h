#pragma once
// The text of a failure caught as an exception_ptr, for log lines and error properties:
// the what() of a std::exception (ApiException's own text form among them), or
// "unknown error" for anything else.

#include <QString>
#include <exception>

namespace ketravo {

QString exceptionText(const std::exception_ptr& error);

} // namespace ketravo
