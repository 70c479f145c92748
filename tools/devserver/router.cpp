/*
 * Passes each route to httplib and keeps a copy of its method and pattern, which methodsFor later
 * searches by path. The route list has no lock, so registration must be finished before other
 * threads call methodsFor.
 */
#include "router.h"

#include <algorithm>
#include <stdexcept>

namespace ketravo::devserver {

Router::Router(httplib::Server& server)
    : _server(server)
{}

void Router::add(std::string_view method, const std::string& pattern,
                 httplib::Server::Handler handler)
{
    if (method == "GET") {
        _server.Get(pattern, std::move(handler));
    } else if (method == "POST") {
        _server.Post(pattern, std::move(handler));
    } else if (method == "PUT") {
        _server.Put(pattern, std::move(handler));
    } else if (method == "PATCH") {
        _server.Patch(pattern, std::move(handler));
    } else if (method == "DELETE") {
        _server.Delete(pattern, std::move(handler));
    } else {
        throw std::invalid_argument("no route registration for method " + std::string(method));
    }
    // Reached only for a supported method, so a rejected one leaves no entry behind.
    _routes.push_back({std::string(method), std::regex(pattern)});
}

std::vector<std::string> Router::methodsFor(const std::string& path) const
{
    std::vector<std::string> methods;
    for (const Route& route : _routes) {
        // The whole path must match. A method whose patterns overlap on this path is listed once.
        if (std::regex_match(path, route.pattern) &&
            std::find(methods.begin(), methods.end(), route.method) == methods.end()) {
            methods.push_back(route.method);
        }
    }
    return methods;
}

} // namespace ketravo::devserver
