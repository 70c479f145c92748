#pragma once
// The demo account of a dev server filled with many notes and tasks: the notes through the
// server's seed control (titled "Seeded note <i>"), the tasks through the public API.

#include "dev_server_process.h"

#include <QStringList>

namespace ketravo::bench {

// Seeds the notes and creates the tasks; returns the notes' uids, the one of "Seeded note
// <i>" at index i.
QStringList seedDemoAccount(const test::DevServerProcess& server, int notes, int tasks);

// Makes the workspace with this slug the current one of the session's device, as a user's
// earlier choice in the workspace picker does (the demo account is in two); returns the
// access token the switch gives.
QString chooseWorkspace(const test::DevServerProcess& server, const QString& accessToken,
                        const QString& slug);

} // namespace ketravo::bench
