#pragma once
// The dev server's command line.

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ketravo::devserver {

struct ServerOptions
{
    int port = 5001;
    std::filesystem::path dataDirectory = "devserver-data";
    bool testControls = false;
    int accessTokenTtlSeconds = 3600;
    int eventsKeepAliveSeconds = 15;
    // Password of the demo account a fresh data directory starts with.
    std::string demoPassword = "ketravo-demo";
    bool showHelp = false;
};

class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program name; throws UsageError on anything it does not accept.
ServerOptions parseCommandLine(std::span<const char* const> arguments);

std::string_view usageText();

} // namespace ketravo::devserver
