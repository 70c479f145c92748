#include "api/http_types.h"

namespace ketravo {

std::optional<QByteArray> HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& [key, existing] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            existing = value;
            return;
        }
    }
    headers.append({name, value});
}

QString ResponseBody::textForm() const
{
    if (isJson()) {
        return QString::fromStdString(json().dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    return isText() ? text() : QString();
}

} // namespace ketravo
