#pragma once
// Registers routes on the HTTP server and remembers which methods each path
// pattern accepts, so an unmatched request can be told "wrong method" (405)
// rather than "no such path" (404). Route modules register through it.

#include <httplib.h>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace ketravo::devserver {

class Router
{
public:
    explicit Router(httplib::Server& server);

    // method is one of GET, POST, PUT, PATCH, DELETE; pattern is an httplib path pattern.
    void add(std::string_view method, const std::string& pattern, httplib::Server::Handler handler);

    // The methods with a route matching this path, in registration order.
    std::vector<std::string> methodsFor(const std::string& path) const;

private:
    struct Route
    {
        std::string method;
        std::regex pattern;
    };

    httplib::Server& _server;
    std::vector<Route> _routes;
};

} // namespace ketravo::devserver
