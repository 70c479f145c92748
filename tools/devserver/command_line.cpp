/*
 * Turns the arguments into ServerOptions, starting from the defaults so that an option left out
 * keeps its value. One pass runs from left to right; an option that needs a value consumes the
 * argument after it, and a repeated option overwrites the earlier one. The first argument that
 * does not fit ends the pass with a UsageError. A help flag is merely recorded, so the arguments
 * after it are still checked.
 */
#include "command_line.h"

#include <charconv>
#include <string>

namespace ketravo::devserver {

namespace {

int parseTtl(std::string_view text)
{
    int seconds = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars stops at the first character that does not belong to the number, so the end check
    // is what refuses "60s" instead of reading 60. Empty text and numbers too large for int set
    // the error. Zero passes here.
    if (error != std::errc() || end != text.data() + text.size() || seconds < 0) {
        throw UsageError("--access-token-ttl needs a number of seconds, got \"" +
                         std::string(text) + "\"");
    }
    return seconds;
}

int parseKeepAlive(std::string_view text)
{
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Unlike the token lifetime, zero is refused: "0" throws and "1" is the shortest interval.
    if (error != std::errc() || end != text.data() + text.size() || seconds < 1) {
        throw UsageError("--events-keepalive-seconds needs a number of seconds from 1, got \"" +
                         std::string(text) + "\"");
    }
    return seconds;
}

int parsePort(std::string_view text)
{
    int port = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // 65536 fits an int but is no port, so the upper bound needs its own test. 0 passes because it
    // asks for a free port.
    if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
        throw UsageError("--port needs a number from 0 to 65535, got \"" + std::string(text) +
                         "\"");
    }
    return port;
}

} // namespace

ServerOptions parseCommandLine(std::span<const char* const> arguments)
{
    ServerOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Moves the loop's own index, so the value is not read again as an option: for "--port 80"
        // at index 0 it returns "80" and the loop goes on at 2.
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= arguments.size()) {
                throw UsageError(std::string(argument) + " needs a value");
            }
            return arguments[++i];
        };
        if (argument == "--port") {
            options.port = parsePort(value());
        } else if (argument == "--data") {
            const std::string_view directory = value();
            if (directory.empty()) {
                throw UsageError("--data needs a directory");
            }
            options.dataDirectory = directory;
        } else if (argument == "--access-token-ttl") {
            options.accessTokenTtlSeconds = parseTtl(value());
        } else if (argument == "--events-keepalive-seconds") {
            options.eventsKeepAliveSeconds = parseKeepAlive(value());
        } else if (argument == "--demo-password") {
            options.demoPassword = value();
            if (options.demoPassword.empty()) {
                throw UsageError("--demo-password needs a password");
            }
        } else if (argument == "--test-controls") {
            options.testControls = true;
        } else if (argument == "--help" || argument == "-h") {
            options.showHelp = true;
        } else {
            throw UsageError("unknown argument \"" + std::string(argument) + "\"");
        }
    }
    return options;
}

// The defaults in this text are written by hand and must be changed together with those in
// ServerOptions.
std::string_view usageText()
{
    return "usage: ketravo-devserver [--port N] [--data DIR] [--access-token-ttl S] "
           "[--events-keepalive-seconds S] [--demo-password P] [--test-controls]\n"
           "  --port N          port on 127.0.0.1 (default 5001; 0 picks a free port)\n"
           "  --data DIR        directory of the server's SQLite file (default ./devserver-data)\n"
           "  --access-token-ttl S  lifetime of issued access tokens in seconds (default 3600)\n"
           "  --events-keepalive-seconds S  keep-alive comment interval of event streams "
           "(default 15)\n"
           "  --demo-password P password of the demo account (default ketravo-demo)\n"
           "  --test-controls   enable the /__test/ routes (fault injection, events, reset)\n"
           "The bound port is printed alone on the first line of stdout.\n";
}

} // namespace ketravo::devserver
