#pragma once
// The server's JSON envelope: {"data": …} on success and
// {"error": {"code", "message", "details"?}} on failure, plus the error type
// handlers throw to produce the latter.

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace ketravo::devserver {

using Json = nlohmann::ordered_json;

// A failure reported to the client. Handlers throw it; the exception handler
// turns it into an error envelope.
class ApiError : public std::runtime_error
{
public:
    ApiError(int status, std::string code, const std::string& message, Json details = nullptr);

    int status() const { return _status; }
    const std::string& code() const { return _code; }
    const Json& details() const { return _details; }

private:
    int _status;
    std::string _code;
    Json _details;
};

struct StatusDescription
{
    std::string code;
    std::string message;
};

// The error code and message an answer with this status gets when nothing more specific is known.
StatusDescription describeStatus(int status);

void sendData(httplib::Response& res, const Json& data, int status = 200);
void sendError(httplib::Response& res, int status, const std::string& code,
               const std::string& message, const Json& details = nullptr);
void sendError(httplib::Response& res, const ApiError& error);

// True when the request's Content-Type is application/json (parameters such as
// charset allowed, any letter case).
bool isJsonContentType(const httplib::Request& req);

// The request body as JSON; throws ApiError 415 "unsupported_media_type" when a
// body is not typed application/json (a web page can send text/plain to any
// address without asking first), and 400 "invalid_json" when it does not parse.
Json parseJsonBody(const httplib::Request& req);

} // namespace ketravo::devserver
