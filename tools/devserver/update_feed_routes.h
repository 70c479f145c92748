#pragma once
// GET /updates/linux.json: the update feed the desktop host checks, a bare JSON
// document {"version", "releaseNotes"} (no envelope). POST /__test/update-feed
// {"version", "releaseNotes"?} changes what it advertises; a reset restores the
// default.

#include "router.h"

#include <memory>

namespace ketravo::devserver {

class UpdateFeed;

std::shared_ptr<UpdateFeed> addUpdateFeedRoutes(Router& router);
void addUpdateFeedTestRoutes(Router& router, std::shared_ptr<UpdateFeed> feed);
void resetUpdateFeed(UpdateFeed& feed);

} // namespace ketravo::devserver
