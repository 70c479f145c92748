#include "test_controls.h"

#include "http_server.h"
#include "stoppable_wait.h"

#include <string>

namespace ketravo::devserver {

namespace {

using HandlerResponse = httplib::Server::HandlerResponse;

// What a proxy in front of a real server answers when the server is away.
std::string htmlErrorPage(int status)
{
    const std::string title = "Error " + std::to_string(status);
    return "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head>\n<body><h1>" + title +
           "</h1><p>The server could not complete the request.</p></body></html>\n";
}

void answer(const FaultRule& rule, httplib::Response& res)
{
    switch (rule.body) {
    case FaultRule::Body::Envelope:
        sendError(res, rule.status, rule.code, rule.message);
        break;
    case FaultRule::Body::Html:
        res.status = rule.status;
        res.set_content(htmlErrorPage(rule.status), "text/html; charset=utf-8");
        break;
    case FaultRule::Body::Empty:
        res.status = rule.status;
        // Marks the empty body as intended, so the error handler leaves it empty.
        res.set_header("Content-Length", "0");
        break;
    }
}

} // namespace

TestControls::TestControls(std::stop_token stop)
    : _stop(std::move(stop))
{}

void TestControls::addRoutes(Router& router)
{
    router.add("POST", "/__test/faults",
               [this](const httplib::Request& req, httplib::Response& res) {
                   FaultRule rule = parseFaultRule(parseJsonBody(req));
                   const Json added = toJson(rule);
                   _faults.add(std::move(rule));
                   sendData(res, added, 201);
               });
    // Lets a test see that a request has reached a rule (a used-up rule is gone).
    router.add("GET", "/__test/faults/pending",
               [this](const httplib::Request&, httplib::Response& res) {
                   Json rules = Json::array();
                   for (const FaultRule& rule : _faults.pending()) {
                       rules.push_back(toJson(rule));
                   }
                   sendData(res, rules);
               });
    router.add("POST", "/__test/reset", [this](const httplib::Request&, httplib::Response& res) {
        _faults.clear();
        for (const auto& action : _resetActions) {
            action();
        }
        sendData(res, Json{{"status", "ok"}});
    });
}

void TestControls::onReset(std::function<void()> action)
{
    _resetActions.push_back(std::move(action));
}

HandlerResponse TestControls::intercept(const httplib::Request& req, httplib::Response& res)
{
    if (isTestControlPath(req.path)) {
        return HandlerResponse::Unhandled;
    }
    const std::optional<FaultRule> rule = _faults.take(req.method, req.path);
    if (!rule) {
        return HandlerResponse::Unhandled;
    }
    if (rule->delay.count() > 0 && !waitUnlessStopped(_stop, rule->delay)) {
        HttpServer::dropConnection();
        return HandlerResponse::Handled;
    }
    switch (rule->outcome) {
    case FaultRule::Outcome::PassThrough:
        return HandlerResponse::Unhandled;
    case FaultRule::Outcome::Close:
        HttpServer::dropConnection();
        return HandlerResponse::Handled;
    case FaultRule::Outcome::Answer:
        answer(*rule, res);
        // This runs before the library reads a request body; closing the
        // connection keeps an unread body from being taken as the next request.
        HttpServer::closeAfterAnswer(res);
        return HandlerResponse::Handled;
    }
    return HandlerResponse::Unhandled;
}

} // namespace ketravo::devserver
