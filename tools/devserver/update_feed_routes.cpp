/*
 * Serves a version and its release notes link from memory and lets tests change them over HTTP.
 * One mutex-guarded UpdateFeed holds the pair: the GET handler reads it, the test POST overwrites
 * it and a reset puts the default back. addUpdateFeedRoutes must run first, since it creates the
 * feed the other two functions take.
 */
#include "update_feed_routes.h"

#include "json_envelope.h"

#include <mutex>
#include <string>

namespace ketravo::devserver {

namespace {

const std::string defaultVersion = "0.1.0";

std::string releaseNotesOf(const std::string& version)
{
    return "https://ketravo.app/releases/" + version;
}

} // namespace

class UpdateFeed
{
public:
    Json document() const
    {
        // Both strings are copied under one lock, so a reader can't get one advertise call's
        // version with another's notes.
        const std::lock_guard lock(_mutex);
        return Json{{"version", _version}, {"releaseNotes", _releaseNotes}};
    }

    void advertise(std::string version, std::string releaseNotes)
    {
        const std::lock_guard lock(_mutex);
        _version = std::move(version);
        _releaseNotes = std::move(releaseNotes);
    }

private:
    mutable std::mutex _mutex;
    std::string _version = defaultVersion;
    std::string _releaseNotes = releaseNotesOf(defaultVersion);
};

std::shared_ptr<UpdateFeed> addUpdateFeedRoutes(Router& router)
{
    auto feed = std::make_shared<UpdateFeed>();
    router.add("GET", "/updates/linux.json",
               [feed](const httplib::Request&, httplib::Response& res) {
                   res.set_content(feed->document().dump(), "application/json");
               });
    return feed;
}

void addUpdateFeedTestRoutes(Router& router, std::shared_ptr<UpdateFeed> feed)
{
    router.add(
        "POST", "/__test/update-feed", [feed](const httplib::Request& req, httplib::Response& res) {
            const Json body = parseJsonBody(req);
            const auto version = body.find("version");
            // An empty version is refused like a missing one, before the feed changes.
            if (!body.is_object() || version == body.end() || !version->is_string() ||
                version->get<std::string>().empty()) {
                throw ApiError(400, "validation_error", "A version is required.",
                               Json{{"field", "version"}});
            }
            const auto notes = body.find("releaseNotes");
            // Notes that are absent or not a string are no error: posting only version 2.0.0 gives
            // a link ending in /releases/2.0.0.
            feed->advertise(version->get<std::string>(), notes != body.end() && notes->is_string()
                                                             ? notes->get<std::string>()
                                                             : releaseNotesOf(*version));
            sendData(res, feed->document());
        });
}

void resetUpdateFeed(UpdateFeed& feed)
{
    feed.advertise(defaultVersion, releaseNotesOf(defaultVersion));
}

} // namespace ketravo::devserver
