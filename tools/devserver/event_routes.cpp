#include "event_routes.h"

#include "bearer_auth.h"
#include "http_server.h"
#include "json_envelope.h"

#include <memory>
#include <string>

namespace ketravo::devserver {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* keepAliveComment = ":keep-alive\n\n";
// How often a quiet stream looks for a departed client or a stopping server.
constexpr std::chrono::milliseconds watchSlice{200};

// The content provider of one stream: called by the library again and again
// on the connection's thread until it ends the body or fails.
class StreamWriter
{
public:
    StreamWriter(std::shared_ptr<EventStream> stream, std::chrono::seconds keepAliveInterval)
        : _stream(std::move(stream))
        , _keepAliveInterval(keepAliveInterval)
        , _nextKeepAlive(Clock::now() + keepAliveInterval)
    {}

    // False ends the answer at once (the client is gone); done() ends the body cleanly.
    bool operator()(std::size_t, httplib::DataSink& sink)
    {
        const EventStream::Pending pending = _stream->take(watchSlice);
        // A zero-length write would end the library's chunked body: write only text.
        if (!pending.text.empty() && !sink.write(pending.text.data(), pending.text.size())) {
            return false;
        }
        if (!pending.open) {
            sink.done();
            return true;
        }
        if (HttpServer::peerHasClosed()) {
            return false;
        }
        if (Clock::now() >= _nextKeepAlive) {
            _nextKeepAlive = Clock::now() + _keepAliveInterval;
            return sink.write(keepAliveComment, std::char_traits<char>::length(keepAliveComment));
        }
        return true;
    }

private:
    std::shared_ptr<EventStream> _stream;
    std::chrono::seconds _keepAliveInterval;
    Clock::time_point _nextKeepAlive;
};

ApiError invalid(const std::string& field, const std::string& message)
{
    return ApiError(400, "validation_error", message, Json{{"field", field}});
}

Json objectBody(const httplib::Request& req)
{
    Json body = parseJsonBody(req);
    if (!body.is_object()) {
        throw ApiError(400, "validation_error", "The request body must be a JSON object.");
    }
    return body;
}

std::string nonEmptyText(const Json& body, const char* field)
{
    const auto found = body.find(field);
    if (found == body.end() || !found->is_string() ||
        found->get_ref<const std::string&>().empty()) {
        throw invalid(field, std::string(field) + " must be a non-empty string.");
    }
    return found->get<std::string>();
}

// Looked up after every field has been checked, so a bad request is a 400 whatever its e-mail.
std::int64_t accountId(AuthStore& store, const std::string& email)
{
    const std::optional<User> user = store.userByEmail(email);
    if (!user) {
        throw ApiError(404, "not_found", "No account has the e-mail " + email + ".",
                       Json{{"field", "email"}});
    }
    return user->id;
}

std::optional<Json> optionalPayload(const Json& body)
{
    const auto found = body.find("payload");
    if (found == body.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_object()) {
        throw invalid("payload", "payload must be a JSON object.");
    }
    return *found;
}

void sendStreamCount(httplib::Response& res, std::size_t streams)
{
    sendData(res, Json{{"streams", streams}});
}

} // namespace

void addEventRoutes(Router& router, AuthStore& store, EventHub& hub,
                    std::chrono::seconds keepAliveInterval)
{
    router.add(
        "GET", "/api/v1/events",
        [&store, &hub, keepAliveInterval](const httplib::Request& req, httplib::Response& res) {
            const User user = requireBearer(req, store);
            std::shared_ptr<EventStream> stream = hub.open(user.id);
            res.set_header("Cache-Control", "no-cache");
            // Exactly this type: the library never compresses an event stream,
            // which would hold events back until enough text piles up.
            res.set_chunked_content_provider("text/event-stream",
                                             StreamWriter(stream, keepAliveInterval),
                                             [&hub, stream](bool) { hub.remove(stream); });
        });
}

void addEventTestRoutes(Router& router, AuthStore& store, EventHub& hub)
{
    router.add("POST", "/__test/events",
               [&store, &hub](const httplib::Request& req, httplib::Response& res) {
                   const Json body = objectBody(req);
                   const std::string email = nonEmptyText(body, "email");
                   const std::string raw = nonEmptyText(body, "raw");
                   sendStreamCount(res, hub.sendRaw(accountId(store, email), raw));
               });
    router.add("POST", "/__test/publish",
               [&store, &hub](const httplib::Request& req, httplib::Response& res) {
                   const Json body = objectBody(req);
                   const std::string email = nonEmptyText(body, "email");
                   const std::string type = nonEmptyText(body, "type");
                   if (type.find_first_of("\r\n") != std::string::npos) {
                       throw invalid("type", "type must not contain a line break.");
                   }
                   const std::string uid = nonEmptyText(body, "uid");
                   const std::optional<Json> payload = optionalPayload(body);
                   sendStreamCount(res, hub.publish(accountId(store, email), type, uid, payload));
               });
    router.add("POST", "/__test/drop-streams",
               [&hub](const httplib::Request&, httplib::Response& res) {
                   sendStreamCount(res, hub.closeAll());
               });
}

} // namespace ketravo::devserver
