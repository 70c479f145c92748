/*
 * Screens a request by its headers alone and either answers it with an error or lets routing go
 * on. refuseUnsafeRequest checks the host first, then that the body length is known, then its
 * size, and the first failure decides the status. Every refusal goes through refuse, which also
 * ends the connection.
 */
#include "request_guard.h"

#include "http_server.h"
#include "json_envelope.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

namespace ketravo::devserver {

namespace {

using HandlerResponse = httplib::Server::HandlerResponse;

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isOwnHostName(std::string_view name)
{
    // The leading dot matters: "app.localhost" passes while "notlocalhost" does not.
    return name == "127.0.0.1" || name == "localhost" || endsWith(name, ".localhost");
}

bool isOwnHost(const httplib::Request& req)
{
    if (!req.has_header("Host")) {
        return false;
    }
    const std::string host = lowerCase(req.get_header_value("Host"));
    // On port 8080, "LocalHost:8080" splits into "localhost" and 8080 and passes. "localhost:"
    // fails because an empty port is no number, and "localhost:80" because the port differs.
    const std::size_t colon = host.rfind(':');
    if (colon == std::string::npos) {
        return isOwnHostName(host);
    }
    const std::string_view port = std::string_view(host).substr(colon + 1);
    int number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    return error == std::errc() && end == port.data() + port.size() && number == req.local_port &&
           isOwnHostName(std::string_view(host).substr(0, colon));
}

bool mayCarryBody(const std::string& method)
{
    return method == "POST" || method == "PUT" || method == "PATCH";
}

// Empty both for a missing header and for one that is not wholly a number or overflows; the caller
// tells these apart with has_header.
std::optional<std::size_t> declaredLength(const httplib::Request& req)
{
    if (!req.has_header("Content-Length")) {
        return std::nullopt;
    }
    const std::string text = req.get_header_value("Content-Length");
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return length;
}

HandlerResponse refuse(httplib::Response& res, int status, const std::string& code,
                       const std::string& message)
{
    sendError(res, status, code, message);
    // Whatever body follows stays unread; the connection cannot carry another request.
    HttpServer::closeAfterAnswer(res);
    return HandlerResponse::Handled;
}

} // namespace

HandlerResponse refuseUnsafeRequest(const httplib::Request& req, httplib::Response& res)
{
    if (!isOwnHost(req)) {
        return refuse(res, 421, "misdirected_request",
                      "This server answers only requests addressed to itself.");
    }
    const bool chunked = req.has_header("Transfer-Encoding");
    const std::optional<std::size_t> length = declaredLength(req);
    // A GET or DELETE without Content-Length passes, as no body is expected, but "Content-Length:
    // abc" is refused for every method.
    if (chunked || (req.has_header("Content-Length") && !length) ||
        (!length && mayCarryBody(req.method))) {
        return refuse(res, 411, "length_required", "The request body needs a Content-Length.");
    }
    const std::size_t cap = isJsonContentType(req) ? maximumJsonBodySize : maximumBodySize;
    // A body of exactly the cap is accepted: 16777216 bytes of JSON pass, 16777217 do not.
    if (length && *length > cap) {
        return refuse(res, 413, "payload_too_large", "The request body is too large.");
    }
    return HandlerResponse::Unhandled;
}

std::string ownOrigin(const httplib::Request& req)
{
    return "http://127.0.0.1:" + std::to_string(req.local_port);
}

} // namespace ketravo::devserver
