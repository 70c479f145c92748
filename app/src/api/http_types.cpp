/*
 * Looks up and replaces request headers, and turns raw answer bytes into a ResponseBody and back
 * into text.
 */
#include "api/http_types.h"

#include "api/bounded_json.h"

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
    // Replaces the first match in place, the same entry header() finds, so setting a name twice
    // leaves one entry.
    for (auto& [key, existing] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            existing = value;
            return;
        }
    }
    headers.append({name, value});
}

namespace {

bool isJsonContentType(const QByteArray& contentType)
{
    // "Application/JSON; charset=utf-8" is reduced to "application/json", and
    // "application/problem+json" passes by its suffix. An empty header still splits into one empty
    // piece, so first() has an element.
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    return type == "application/json" || type.endsWith("+json");
}

} // namespace

ResponseBody ResponseBody::decode(const QByteArray& bytes, const QByteArray& contentType)
{
    if (bytes.isEmpty()) {
        return ResponseBody();
    }
    if (isJsonContentType(contentType)) {
        // JSON nested too deep is no answer this client reads: it stays text,
        // which the envelope reading then refuses as malformed.
        try {
            return ResponseBody(parseBoundedJson(bytes));
        } catch (const Json::exception&) {
        } catch (const JsonTooDeep&) {
        }
    }
    return ResponseBody(QString::fromUtf8(bytes));
}

QString ResponseBody::textForm() const
{
    if (isJson()) {
        // The replace handler substitutes invalid UTF-8, where the default one would throw; -1
        // keeps the output on one line.
        return QString::fromStdString(json().dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    return isText() ? text() : QString();
}

} // namespace ketravo
