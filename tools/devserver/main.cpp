// ketravo-devserver: the local workspace server on 127.0.0.1.
// Exits 0 on SIGINT or SIGTERM, 1 when it cannot serve, 2 on bad arguments.

#include "command_line.h"
#include "dev_server.h"
#include "log.h"
#include "stop_signals.h"

#include <chrono>
#include <csignal>
#include <exception>
#include <iostream>
#include <string>

using namespace ketravo::devserver;

int main(int argc, char* argv[])
{
    ServerOptions options;
    try {
        options = parseCommandLine({argv + 1, argv + argc});
    } catch (const UsageError& error) {
        std::cerr << "ketravo-devserver: " << error.what() << "\n" << usageText();
        return 2;
    }
    if (options.showHelp) {
        std::cout << usageText();
        return 0;
    }

    // This runs before DevServer exists because a thread inherits the signal mask of the thread
    // that starts it, so a mask set here also holds in the server's worker threads.
    StopSignals::block();
    // A client that goes away mid-answer must not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        DevServer server({options.dataDirectory, options.testControls,
                          std::chrono::seconds(options.accessTokenTtlSeconds), options.demoPassword,
                          std::chrono::seconds(options.eventsKeepAliveSeconds)});
        const int port = server.bind(options.port);
        // Standard output gets the port that bind() returned, not the one asked for, on a line of
        // its own. std::endl flushes it, so a program that started the server can read it from a
        // pipe at once.
        std::cout << port << std::endl;
        logLine("listening on http://127.0.0.1:" + std::to_string(port) + ", data in " +
                options.dataDirectory.string() +
                (options.testControls ? ", test controls on" : ""));
        logLine(std::string("demo account: ") + demoEmail + " / " + options.demoPassword);
        bool stopped = false;
        {
            // The inner block destroys stopSignals before server, because its callback holds a
            // reference to server.
            const StopSignals stopSignals([&server] { server.stop(); });
            stopped = server.run();
        }
        logLine(stopped ? "stopped" : "stopped unexpectedly");
        return stopped ? 0 : 1;
    } catch (const std::exception& error) {
        logLine(error.what());
        return 1;
    }
}
