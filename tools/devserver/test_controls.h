#pragma once
// The /__test/ routes, present only with --test-controls: fault rules that
// make the next requests fail in chosen ways, and a reset. Tests use them to
// drive the client's error handling against a real server. Other modules add
// their own /__test/ routes and what a reset undoes for them.

#include "fault_rules.h"
#include "router.h"

#include <functional>
#include <httplib.h>
#include <stop_token>
#include <vector>

namespace ketravo::devserver {

class TestControls
{
public:
    // stop ends a pending delay early so the server can shut down.
    explicit TestControls(std::stop_token stop);

    void addRoutes(Router& router);
    // Runs on every POST /__test/reset, after the fault rules are cleared.
    void onReset(std::function<void()> action);

    // Pre-routing hook: applies the first fault rule matching the request, if any.
    httplib::Server::HandlerResponse intercept(const httplib::Request& req, httplib::Response& res);

private:
    FaultRuleSet _faults;
    std::stop_token _stop;
    std::vector<std::function<void()>> _resetActions;
};

} // namespace ketravo::devserver
