#pragma once
// GET /api/v1/events: the signed-in account's server-sent event stream
// ("text/event-stream", chunked, open until the client leaves, the stream is
// closed or the server stops), with a ":keep-alive" comment after every quiet
// interval. With test controls on, also:
//   POST /__test/events {"email","raw"}              raw text to the account's streams
//   POST /__test/publish {"email","type","uid","payload"?}  an event, as a route publishes it
//   POST /__test/drop-streams                        ends every open stream
// each answering {"data":{"streams":N}}, the number of streams reached or ended.

#include "auth_store.h"
#include "event_hub.h"
#include "router.h"

#include <chrono>

namespace ketravo::devserver {

void addEventRoutes(Router& router, AuthStore& store, EventHub& hub,
                    std::chrono::seconds keepAliveInterval);
void addEventTestRoutes(Router& router, AuthStore& store, EventHub& hub);

} // namespace ketravo::devserver
