#pragma once
// The local workspace server: its SQLite store, its HTTP server on 127.0.0.1
// and the route modules registered on it.

#include "auth_store.h"
#include "database.h"
#include "event_hub.h"
#include "http_server.h"
#include "notes_processor.h"
#include "notes_routes.h"
#include "notes_store.h"
#include "object_store.h"
#include "router.h"
#include "test_controls.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

namespace ketravo::devserver {

struct DevServerSettings
{
    std::filesystem::path dataDirectory;
    bool testControls = false;
    std::chrono::seconds accessTokenLifetime{3600};
    std::string demoPassword;
    // A quiet event stream gets a keep-alive comment this often.
    std::chrono::seconds eventsKeepAlive{15};
};

// The account every fresh data directory starts with; printed at start-up so
// a developer can sign in. Its password is a setting (--demo-password).
inline constexpr const char* demoEmail = "demo@ketravo.test";

class DevServer
{
public:
    // Creates the data directory if needed and opens and migrates the SQLite file in it.
    explicit DevServer(const DevServerSettings& settings);

    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Binds 127.0.0.1 on the port (0 picks a free one) and returns the bound port.
    int bind(int port);
    // Serves until stop(); false when serving ended for any other reason.
    bool run();
    // Thread-safe; ends pending delays, open event streams and idle connections at once.
    void stop();

private:
    std::stop_source _stopSource;
    Database _database;
    AuthStore _auth;
    EventHub _events;
    NotesStore _notes;
    ObjectStore _objects;
    NotesProcessor _notesProcessor;
    NotesRoutes _notesRoutes;
    HttpServer _http;
    Router _router;
    std::unique_ptr<TestControls> _testControls;
};

} // namespace ketravo::devserver
