/*
 * Unwraps a response body in two steps: the shared step rejects errors and missing data, then the
 * caller's variant checks the shape. Results are copies, independent of the body.
 */
#include "api/api_envelope.h"

#include "api/api_error.h"

namespace ketravo {

Json ApiEnvelope::_data(const ResponseBody& body, std::optional<int> status)
{
    if (body.isJson() && body.json().is_object()) {
        const Json& json = body.json();
        // A null error counts as no error, so {"error": null, "data": []} still yields its data.
        if (const auto error = json.find("error"); error != json.end() && !error->is_null()) {
            throw ApiException::fromBody(body, status);
        }
        if (const auto data = json.find("data"); data != json.end()) {
            return *data;
        }
    }
    // Bodies that are not JSON, or whose top level is not an object, end here too.
    throw ApiException(QStringLiteral("unknown"),
                       QStringLiteral("Malformed response: missing `data` envelope."), status);
}

Json ApiEnvelope::dataMap(const ResponseBody& body, std::optional<int> status)
{
    Json data = _data(body, status);
    // A null data value gets through _data and is refused here.
    if (!data.is_object()) {
        throw ApiException(QStringLiteral("unknown"),
                           QStringLiteral("Expected an object in the response `data`."), status);
    }
    return data;
}

Json ApiEnvelope::dataList(const ResponseBody& body, std::optional<int> status)
{
    Json data = _data(body, status);
    if (!data.is_array()) {
        throw ApiException(QStringLiteral("unknown"),
                           QStringLiteral("Expected an array in the response `data`."), status);
    }
    return data;
}

} // namespace ketravo
