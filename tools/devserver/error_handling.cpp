/*
 * Hooks into the HTTP library at two points: answers with an error status and exceptions that
 * leave a handler. The first fills in a JSON body where none was made, and the second gives an
 * ApiError its own answer while the details of other exceptions go to the log and not to the
 * client. The router is captured by reference, so it must live as long as requests are served.
 */
#include "error_handling.h"

#include "json_envelope.h"
#include "log.h"

namespace ketravo::devserver {

namespace {

using HandlerResponse = httplib::Server::HandlerResponse;

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items) {
        // The first item goes in bare and later ones bring the separator, so GET and POST become
        // "GET, POST".
        text += text.empty() ? item : ", " + item;
    }
    return text;
}

} // namespace

void installErrorHandling(httplib::Server& server, const Router& router)
{
    // Called by the library for every answer with status >= 400. An answer
    // that already has a body, or a Content-Length set on purpose for an empty
    // one, is left as its handler made it.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [&router](const httplib::Request& req, httplib::Response& res) {
            if (!res.body.empty() || res.has_header("Content-Length")) {
                return HandlerResponse::Unhandled;
            }
            if (res.status == 404) {
                // The library reports a known path with the wrong method as 404 as well. If the
                // path has just a GET route, a DELETE finds a non-empty list and becomes 405 with
                // "Allow: GET"; an empty list leaves a real 404.
                if (const auto allowed = router.methodsFor(req.path); !allowed.empty()) {
                    res.set_header("Allow", joined(allowed));
                    sendError(res, 405, "method_not_allowed",
                              req.method + " is not allowed on " + req.path + ".");
                } else {
                    sendError(res, 404, "not_found",
                              "No route for " + req.method + " " + req.path + ".");
                }
                return HandlerResponse::Handled;
            }
            const StatusDescription description = describeStatus(res.status);
            sendError(res, res.status, description.code, description.message);
            return HandlerResponse::Handled;
        }));

    server.set_exception_handler([](const httplib::Request& req, httplib::Response& res,
                                    std::exception_ptr error) {
        try {
            // Rethrowing lets the catch clauses sort the error by type. The first match wins, so
            // ApiError stands before the general std::exception.
            std::rethrow_exception(error);
        } catch (const ApiError& apiError) {
            sendError(res, apiError);
        } catch (const std::exception& unexpected) {
            logLine("unhandled error in " + req.method + " " + req.path + ": " + unexpected.what());
            sendError(res, 500, "internal_error", "Internal server error.");
        } catch (...) {
            logLine("unhandled non-standard exception in " + req.method + " " + req.path);
            sendError(res, 500, "internal_error", "Internal server error.");
        }
    });
}

} // namespace ketravo::devserver
