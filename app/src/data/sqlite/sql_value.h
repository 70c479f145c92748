#pragma once
// A value bound to a statement parameter: NULL, a 64-bit integer, a double or text.

#include <QString>
#include <QtGlobal>
#include <variant>

namespace ketravo::sqlite {

using SqlValue = std::variant<std::monostate, qint64, double, QString>;

} // namespace ketravo::sqlite
