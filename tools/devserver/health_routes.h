#pragma once
// GET /health: the reachability probe clients use to tell "server down" from "session dead".

#include "router.h"

namespace ketravo::devserver {

void addHealthRoutes(Router& router);

} // namespace ketravo::devserver
