#pragma once
// Which known meeting applications run, from the process table and the running
// Flatpak instances, as the identifiers the app knows them by:
//
//   process "zoom" or "zoom.real", Flatpak "us.zoom.Zoom"      → "us.zoom.xos"
//   process "teams-for-linux",
//     Flatpak "com.github.IsmaelMartinez.teams_for_linux"      → "com.microsoft.teams2"
//   process "teams" (the classic client)                        → "com.microsoft.teams"
//   process "CiscoCollabHost" or "webex"                        → "com.cisco.webexmeetingsapp"
//
// A process is named by the file its `exe` link points to, or by its `comm` where
// the link cannot be read (another user's process). A Flatpak instance is named by
// the `[Application] name` of its `info` file. Both roots can be replaced, so tests
// read a process table of their own.

#include <QString>
#include <set>

namespace ketravo::host {

class MeetingAppScanner
{
public:
    explicit MeetingAppScanner(QString processRoot = QStringLiteral("/proc"),
                               QString flatpakRoot = QStringLiteral("/run/user"));

    std::set<QString> runningMeetingApps() const;

private:
    QString _processRoot;
    QString _flatpakRoot;
};

} // namespace ketravo::host
