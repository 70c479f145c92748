/*
 * Reports which known meeting apps are running by reading two directory trees: one laid out like
 * /proc, and one with a directory per user holding Flatpak instance data. Names from both are
 * mapped to one shared set of app identifiers, so an app with several processes, or seen in both
 * trees, is reported once. Each call scans afresh and keeps no state.
 */
#include "meeting_app_scanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>

namespace ketravo::host {

namespace {

const QHash<QString, QString>& processNames()
{
    // Built once, on the first call, and kept for the program's life, so iterators into it stay
    // valid; lookups are case-sensitive.
    static const QHash<QString, QString> names{
        {QStringLiteral("zoom"), QStringLiteral("us.zoom.xos")},
        {QStringLiteral("zoom.real"), QStringLiteral("us.zoom.xos")},
        {QStringLiteral("teams-for-linux"), QStringLiteral("com.microsoft.teams2")},
        {QStringLiteral("teams"), QStringLiteral("com.microsoft.teams")},
        {QStringLiteral("CiscoCollabHost"), QStringLiteral("com.cisco.webexmeetingsapp")},
        {QStringLiteral("webex"), QStringLiteral("com.cisco.webexmeetingsapp")},
    };
    return names;
}

const QHash<QString, QString>& flatpakIds()
{
    static const QHash<QString, QString> ids{
        {QStringLiteral("us.zoom.Zoom"), QStringLiteral("us.zoom.xos")},
        {QStringLiteral("com.github.IsmaelMartinez.teams_for_linux"),
         QStringLiteral("com.microsoft.teams2")},
    };
    return ids;
}

QString processName(const QDir& process)
{
    // The target is empty when the link cannot be read, as for another user's process; the name
    // then comes from comm.
    const QString target = QFileInfo(process.filePath(QStringLiteral("exe"))).symLinkTarget();
    if (!target.isEmpty()) {
        // A replaced binary still runs under its old name, with " (deleted)" appended.
        return QFileInfo(target).fileName().remove(QStringLiteral(" (deleted)"));
    }
    // Linux cuts comm to 15 characters. The longest names in the table, such as "teams-for-linux",
    // are exactly that long; a longer one would not match here.
    QFile comm(process.filePath(QStringLiteral("comm")));
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
}

} // namespace

MeetingAppScanner::MeetingAppScanner(QString processRoot, QString flatpakRoot)
    : _processRoot(std::move(processRoot))
    , _flatpakRoot(std::move(flatpakRoot))
{}

std::set<QString> MeetingAppScanner::runningMeetingApps() const
{
    std::set<QString> running;
    const QDir processes(_processRoot);
    for (const QString& entry : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        // Only the flag matters: process directories are named by number, so entries such as "sys"
        // are skipped.
        entry.toULongLong(&numeric);
        if (!numeric) {
            continue;
        }
        // A process that ends after the listing yields an empty name, which matches no entry.
        const auto known = processNames().constFind(processName(QDir(processes.filePath(entry))));
        if (known != processNames().cend()) {
            running.insert(*known);
        }
    }
    const QDir users(_flatpakRoot);
    for (const QString& user : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The listing of users leaves out hidden names, but .flatpak is addressed directly, so it
        // is still reached.
        const QDir instances(users.filePath(user + QStringLiteral("/.flatpak")));
        for (const QString& instance : instances.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QSettings info(instances.filePath(instance + QStringLiteral("/info")),
                                 QSettings::IniFormat);
            // The key "name" in the [Application] group; an absent info file gives an empty string
            // and no match.
            const auto known =
                flatpakIds().constFind(info.value(QStringLiteral("Application/name")).toString());
            if (known != flatpakIds().cend()) {
                running.insert(*known);
            }
        }
    }
    return running;
}

} // namespace ketravo::host
