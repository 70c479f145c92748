/*
 * Turns the argument list into one decision without acting on it: nothing is printed and the
 * process is not ended here. The checks run in order, first parse errors, then help, then version,
 * then the link, and the first that applies settles the result. Only a launch that passes them all
 * keeps the default action and has its request read.
 */
#include "host_command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace ketravo::host {

HostCommandLine parseHostCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Notes, voice notes and tasks of your workspace"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption showMainWindow(
        QStringLiteral("show-main-window"),
        QStringLiteral("Show the main window of the running Ketravo."));
    const QCommandLineOption checkForUpdates(
        QStringLiteral("check-for-updates"),
        QStringLiteral("Check whether a newer version of Ketravo is available."));
    parser.addOption(showMainWindow);
    parser.addOption(checkForUpdates);
    parser.addPositionalArgument(QStringLiteral("url"),
                                 QStringLiteral("A ketravo:// link, such as a sign-in callback."),
                                 QStringLiteral("[url]"));

    HostCommandLine command;
    // parse() hands the error back, where process() would print it and exit.
    if (!parser.parse(arguments)) {
        command.action = HostCommandLine::Action::fail;
        command.text = parser.errorText();
        return command;
    }
    // Tested before the link, so "--help foo" still prints the help.
    if (parser.isSet(help)) {
        command.action = HostCommandLine::Action::printHelp;
        command.text = parser.helpText();
        return command;
    }
    if (parser.isSet(version)) {
        command.action = HostCommandLine::Action::printVersion;
        command.text = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                     QCoreApplication::applicationVersion());
        return command;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1 ||
        (positional.size() == 1 && !positional.first().startsWith(QStringLiteral("ketravo://")))) {
        command.action = HostCommandLine::Action::fail;
        command.text = QStringLiteral("Expected at most one ketravo:// link.");
        return command;
    }
    command.callbackUrl = positional.size() == 1;
    // "--show-main-window" needs no test, as it is the default request; given together, the update
    // check wins.
    if (parser.isSet(checkForUpdates)) {
        command.request = InstanceRequest::checkForUpdates;
    }
    return command;
}

} // namespace ketravo::host
