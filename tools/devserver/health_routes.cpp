/*
 * Answers GET /health with {"data":{"status":"ok"}}, without consulting any account or stored
 * state.
 */
#include "health_routes.h"

#include "json_envelope.h"

namespace ketravo::devserver {

void addHealthRoutes(Router& router)
{
    router.add("GET", "/health", [](const httplib::Request&, httplib::Response& res) {
        sendData(res, Json{{"status", "ok"}});
    });
}

} // namespace ketravo::devserver
