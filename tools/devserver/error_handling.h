#pragma once
// Makes every failure leave the server as an error envelope: answers the
// library produces on its own (no route, wrong method, malformed request) and
// exceptions escaping a handler.

#include "router.h"

#include <httplib.h>

namespace ketravo::devserver {

void installErrorHandling(httplib::Server& server, const Router& router);

} // namespace ketravo::devserver
