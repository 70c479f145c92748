#pragma once
// Reads the server's JSON envelope: {"data": …} on success, {"error": …} on
// failure. An error member, a missing data member or a data value of the
// wrong shape raise ApiException with the answer's status.

#include "api/http_types.h"

#include <optional>

namespace ketravo {

class ApiEnvelope
{
public:
    // A copy of the "data" object.
    static Json dataMap(const ResponseBody& body, std::optional<int> status);
    // The "data" array.
    static Json dataList(const ResponseBody& body, std::optional<int> status);
    static Json dataMap(const HttpResponse& response)
    {
        return dataMap(response.body, response.status);
    }
    static Json dataList(const HttpResponse& response)
    {
        return dataList(response.body, response.status);
    }

    // The raw "data" value, which may be null.
    static Json _data(const ResponseBody& body, std::optional<int> status);
};

} // namespace ketravo
