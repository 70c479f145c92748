/*
 * Builds the JSON answers of the server and reads its JSON requests. Success and error answers
 * both go through one helper that sets the status and serializes the body. On the way in, the
 * content type is checked before the text is parsed, and either failure is thrown as an ApiError,
 * which the matching sendError overload can turn into an answer.
 */
#include "json_envelope.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace ketravo::devserver {

namespace {

constexpr const char* jsonContentType = "application/json";

void sendJson(httplib::Response& res, int status, const Json& body)
{
    res.status = status;
    // Texts from requests (paths, fields) may hold invalid UTF-8; replace it rather than throw.
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), jsonContentType);
}

} // namespace

// The message is kept in the runtime_error base and read back through what().
ApiError::ApiError(int status, std::string code, const std::string& message, Json details)
    : std::runtime_error(message)
    , _status(status)
    , _code(std::move(code))
    , _details(std::move(details))
{}

StatusDescription describeStatus(int status)
{
    static const std::map<int, StatusDescription> known{
        {400, {"bad_request", "The request is malformed."}},
        {401, {"unauthorized", "Authentication is required."}},
        {403, {"forbidden", "Access is forbidden."}},
        {404, {"not_found", "Not found."}},
        {405, {"method_not_allowed", "Method not allowed."}},
        {409, {"conflict", "The request conflicts with the current state."}},
        {413, {"payload_too_large", "The request body is too large."}},
        {414, {"uri_too_long", "The request URI is too long."}},
        {416, {"range_not_satisfiable", "The requested range cannot be satisfied."}},
        {422, {"unprocessable_entity", "The request could not be processed."}},
        {429, {"too_many_requests", "Too many requests."}},
        {500, {"internal_error", "Internal server error."}},
        {502, {"bad_gateway", "Bad gateway."}},
        {503, {"service_unavailable", "Service unavailable."}},
        {504, {"gateway_timeout", "Gateway timeout."}},
    };
    // Statuses outside the table get a made-up pair: 418 yields "http_418" and "Request failed
    // with status 418."
    if (const auto found = known.find(status); found != known.end()) {
        return found->second;
    }
    return {"http_" + std::to_string(status),
            "Request failed with status " + std::to_string(status) + "."};
}

void sendData(httplib::Response& res, const Json& data, int status)
{
    sendJson(res, status, Json{{"data", data}});
}

void sendError(httplib::Response& res, int status, const std::string& code,
               const std::string& message, const Json& details)
{
    Json error{{"code", code}, {"message", message}};
    // Null stands for no details, and the key is then left out rather than sent as null.
    if (!details.is_null()) {
        error["details"] = details;
    }
    sendJson(res, status, Json{{"error", std::move(error)}});
}

void sendError(httplib::Response& res, const ApiError& error)
{
    sendError(res, error.status(), error.code(), error.what(), error.details());
}

bool isJsonContentType(const httplib::Request& req)
{
    const std::string type = req.get_header_value("Content-Type");
    // Without a semicolon, find gives npos and substr keeps the whole value. "Application/JSON ;
    // charset=utf-8" is cut to "Application/JSON ", trimmed, then lowercased to match.
    std::string mediaType = type.substr(0, type.find(';'));
    while (!mediaType.empty() && (mediaType.back() == ' ' || mediaType.back() == '\t')) {
        mediaType.pop_back();
    }
    std::transform(mediaType.begin(), mediaType.end(), mediaType.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return mediaType == "application/json";
}

Json parseJsonBody(const httplib::Request& req)
{
    // An empty body skips the type check and fails the parse below, so it is answered with 400
    // rather than 415.
    if (!req.body.empty() && !isJsonContentType(req)) {
        throw ApiError(415, "unsupported_media_type", "The request body must be application/json.");
    }
    // With exceptions switched off, the parser reports bad text as a discarded value, which the
    // next test turns into an ApiError.
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
        throw ApiError(400, "invalid_json", "The request body is not valid JSON.");
    }
    return body;
}

} // namespace ketravo::devserver
