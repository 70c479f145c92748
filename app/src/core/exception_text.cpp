/*
 * Rethrows the stored exception to find its type, so the pointer must not be null.
 */
#include "core/exception_text.h"

namespace ketravo {

QString exceptionText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return QString::fromUtf8(caught.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace ketravo
