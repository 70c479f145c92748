/*
 * Puts the server together and runs it. The constructor opens the database, migrates it, seeds the
 * accounts, registers the routes and installs the check that runs before routing; after that the
 * order is bind, then run, with stop ending run. The route modules work on the same account store
 * and event hub, and one stop source reaches the notes processor, the test controls and the result
 * of run.
 */
#include "dev_server.h"

#include "auth_routes.h"
#include "auth_seed.h"
#include "error_handling.h"
#include "event_routes.h"
#include "health_routes.h"
#include "migrations.h"
#include "request_guard.h"
#include "tasks_routes.h"
#include "update_feed_routes.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>

namespace ketravo::devserver {

namespace {

constexpr const char* host = "127.0.0.1";
constexpr const char* dataFileName = "devserver.sqlite";

std::int64_t unixNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::filesystem::path dataFileIn(const std::filesystem::path& directory)
{
    std::error_code error;
    // A directory that already exists is no error here, so later starts pass too.
    std::filesystem::create_directories(directory, error);
    if (error) {
        throw std::runtime_error("cannot use " + directory.string() +
                                 " as the data directory: " + error.message());
    }
    return directory / dataFileName;
}

} // namespace

// Members are built in the order the class declares them, so _stopSource and _events are ready
// before _notesProcessor takes them. The stores are built before migrate has run, so on a fresh
// file their constructors cannot count on any table.
DevServer::DevServer(const DevServerSettings& settings)
    : _database(dataFileIn(settings.dataDirectory))
    , _auth(_database, settings.accessTokenLifetime, unixNow)
    , _notes(_database)
    , _objects(settings.dataDirectory / "objects", unixNow)
    , _notesProcessor(_notes, _events, _stopSource.get_token())
    , _notesRoutes(_auth, _notes, _objects, _notesProcessor, _events)
    , _router(_http)
{
    // Has to come before seeding, which needs the tables.
    _database.migrate(devServerMigrations());
    seedAccounts(_auth, demoEmail, settings.demoPassword);
    installErrorHandling(_http, _router);
    addHealthRoutes(_router);
    addAuthRoutes(_router, _auth);
    addEventRoutes(_router, _auth, _events, settings.eventsKeepAlive);
    _notesRoutes.addRoutes(_router);
    _objects.addRoutes(_router);
    const auto tasks = addTasksRoutes(_router, _database, _auth, _events);
    const auto updateFeed = addUpdateFeedRoutes(_router);
    if (settings.testControls) {
        _testControls = std::make_unique<TestControls>(_stopSource.get_token());
        _testControls->addRoutes(_router);
        addAuthTestRoutes(_router, _auth);
        addEventTestRoutes(_router, _auth, _events);
        _notesRoutes.addTestRoutes(_router);
        addTasksTestRoutes(_router, *tasks);
        _testControls->onReset([this] { _notesRoutes.reset(); });
        // A stream left open by one test must not receive the next test's events.
        _testControls->onReset([this] { _events.closeAll(); });
        // Captures by value, since the local variable ends with the constructor while the hook
        // runs later.
        _testControls->onReset([tasks] { tasks->clear(); });
        addUpdateFeedTestRoutes(_router, updateFeed);
        _testControls->onReset([updateFeed] { resetUpdateFeed(*updateFeed); });
    }
    // The guard comes first: a request it refuses reaches neither a route nor a fault rule.
    _http.set_pre_routing_handler(
        [controls = _testControls.get()](const httplib::Request& req, httplib::Response& res) {
            if (refuseUnsafeRequest(req, res) == httplib::Server::HandlerResponse::Handled) {
                return httplib::Server::HandlerResponse::Handled;
            }
            return controls ? controls->intercept(req, res)
                            : httplib::Server::HandlerResponse::Unhandled;
        });
}

int DevServer::bind(int port)
{
    // Both ways meet in one number: a request for 5001 gives 5001 or -1, and a result of 0 or less
    // counts as failure.
    const int bound =
        port == 0 ? _http.bind_to_any_port(host) : (_http.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        throw std::runtime_error("cannot listen on " + std::string(host) + ":" +
                                 std::to_string(port) + " (is the port in use?)");
    }
    return bound;
}

bool DevServer::run()
{
    _http.listen_after_bind();
    // Serving can also end on an error, so the stop request tells the two apart.
    return _stopSource.stop_requested();
}

void DevServer::stop()
{
    // Recorded before serving ends; otherwise run could return in between and report false.
    _stopSource.request_stop();
    _http.stopServing();
    _events.closeAll();
}

} // namespace ketravo::devserver
