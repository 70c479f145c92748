#pragma once
// What a launch of `ketravo` asks for. "--help" and "--version" are answered
// without a window; "--show-main-window" and "--check-for-updates" are the
// desktop actions, handed to the running instance when there is one; a single
// ketravo:// URL is a sign-in callback, which the app forwards itself.

#include "instance_socket.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace ketravo::host {

struct HostCommandLine
{
    enum class Action
    {
        run,
        printHelp,
        printVersion,
        fail
    };

    Action action = Action::run;
    // The request for the running instance, or for this one when none runs.
    InstanceRequest request = InstanceRequest::showMainWindow;
    bool callbackUrl = false;
    // The help or version text to print, or the error.
    QString text;
};

HostCommandLine parseHostCommandLine(const QStringList& arguments);

} // namespace ketravo::host
