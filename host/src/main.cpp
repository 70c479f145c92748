// Program entry of the Ketravo host.

#include "app_delegate.h"
#include "host_command_line.h"
#include "host_logging.h"

#include <QApplication>
#include <QDebug>
#include <QSystemTrayIcon>
#include <cstdio>
#include <ketravo/runtime/app_library.h>

using namespace ketravo::host;

namespace {

// The command line is parsed before a QApplication exists, so the arguments are taken from argv
// and not from Qt. The program's own name stays in the list as the first entry.
QStringList argumentList(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

} // namespace

int main(int argc, char* argv[])
{
    // These names come first because a default-constructed QSettings and the application data
    // directory are both derived from them. Changing them later would leave saved geometry and
    // recordings behind under the old names.
    QCoreApplication::setOrganizationName(QStringLiteral("Ketravo"));
    QCoreApplication::setApplicationName(QStringLiteral("Ketravo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KETRAVO_VERSION));

    // Help and version need no display, so they are answered before Qt starts one.
    const HostCommandLine command = parseHostCommandLine(argumentList(argc, argv));
    // Only "run" gets past this switch. Help and version text goes to stdout with exit code 0,
    // while a command line that cannot be used goes to stderr with exit code 2.
    switch (command.action) {
    case HostCommandLine::Action::printHelp:
    case HostCommandLine::Action::printVersion:
        std::fputs(qPrintable(command.text), stdout);
        return 0;
    case HostCommandLine::Action::fail:
        std::fprintf(stderr, "ketravo: %s\n", qPrintable(command.text));
        return 2;
    case HostCommandLine::Action::run:
        break;
    }

    QApplication application(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Ketravo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("ketravo"));
    // Whether closing the main window quits is the delegate's decision.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // A sign-in callback goes its own way: the app forwards it before any window shows.
    if (!command.callbackUrl) {
        // This blocks for up to the default limit of five seconds. False also covers an instance
        // that did not answer in time, and then this process starts up itself.
        if (forwardToRunningInstance(command.request)) {
            return 0;
        }
    }
    // Declared outside the try block so that it outlives the delegate that is given a reference to
    // it.
    InstanceServer instanceServer;

    try {
        // Declared before the delegate, which takes it by reference, so it is destroyed after it.
        // The library is looked up beside the executable, not in the working directory.
        const ketravo::runtime::AppLibrary app(QGuiApplication::applicationDirPath() +
                                               QStringLiteral("/libketravo-app.so"));
        AppDelegate delegate(app,
                             {.updateFeed = QUrl(QStringLiteral(KETRAVO_UPDATE_FEED_URL)),
                              .trayAvailable = QSystemTrayIcon::isSystemTrayAvailable()},
                             std::make_unique<FreedesktopNotifier>());
        if (!command.callbackUrl) {
            instanceServer.listen();
            delegate.serve(instanceServer);
        }
        delegate.applicationDidFinishLaunching(command.request);
        return QApplication::exec();
    } catch (const std::exception& error) {
        qCCritical(hostLog).noquote() << "[Host]" << error.what();
        return 1;
    }
}
