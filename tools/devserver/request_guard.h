#pragma once
// What a web page in the user's browser must not get through to the dev server,
// checked before routing, so before any body is read or any token looked at:
//   - a Host naming anything but this server (127.0.0.1, localhost or a name
//     under .localhost, on its own port when a port is given) gets 421: a page
//     that rebinds its own name to 127.0.0.1 still sends that name;
//   - a body of unknown length (chunked, or no Content-Length where a body may
//     follow) gets 411, so that every body can be measured up front;
//   - a body larger than the cap gets 413 and the connection closes unread.
// That JSON bodies arrive typed application/json is checked where they are
// parsed (parseJsonBody).

#include <cstddef>
#include <httplib.h>
#include <string>

namespace ketravo::devserver {

// JSON bodies; audio uploads and other bodies may reach maximumBodySize.
inline constexpr std::size_t maximumJsonBodySize = std::size_t(16) << 20;
inline constexpr std::size_t maximumBodySize = std::size_t(256) << 20;

httplib::Server::HandlerResponse refuseUnsafeRequest(const httplib::Request& req,
                                                     httplib::Response& res);

// "http://127.0.0.1:<port>" of the connection the request came in on: links the
// server hands out name it, never whatever the request's Host said.
std::string ownOrigin(const httplib::Request& req);

} // namespace ketravo::devserver
