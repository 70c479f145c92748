/*
 * Fills the demo account in bulk and switches a session between workspaces, all through requests
 * to the dev server. Notes go in as numbered batches whose uids are gathered in order, while tasks
 * are created one request at a time. Replies are read leniently: a missing field becomes an empty
 * value instead of an error.
 */
#include "seeded_account.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <stdexcept>

namespace ketravo::bench {

QStringList seedDemoAccount(const test::DevServerProcess& server, int notes, int tasks)
{
    // In parts, each answered within the control's time limit.
    constexpr int part = 1000;
    QStringList result;
    // 2500 notes go as first 0, 1000 and 2000 with counts 1000, 1000 and 500. Appending each
    // batch's uids in turn keeps a uid's index equal to its note number, as long as each reply
    // lists its uids in order.
    for (int first = 0; first < notes; first += part) {
        const QJsonArray uids = server
                                    .control(QStringLiteral("/__test/notes/seed"),
                                             {{"email", test::DevServerProcess::demoEmail},
                                              {"count", std::min(part, notes - first)},
                                              {"first", first}})
                                    .toObject()
                                    .value(QStringLiteral("uids"))
                                    .toArray();
        for (const auto& uid : uids) {
            result << uid.toString();
        }
    }
    // One token serves all the task requests.
    const QString token = server.demoAccessToken();
    for (int i = 0; i < tasks; ++i) {
        server.request("POST", QStringLiteral("/api/v1/tasks"),
                       {{"title", QStringLiteral("Seeded task %1").arg(i)},
                        {"notes", QStringLiteral("A few words about task %1").arg(i)}},
                       token);
    }
    return result;
}

QString chooseWorkspace(const test::DevServerProcess& server, const QString& accessToken,
                        const QString& slug)
{
    const QJsonArray workspaces =
        server.request("GET", QStringLiteral("/api/v1/auth/workspaces"), {}, accessToken)
            .toObject()
            .value(QStringLiteral("workspaces"))
            .toArray();
    for (const auto& workspace : workspaces) {
        // The slug must match exactly, case included; the switch itself takes the account_uuid
        // found beside it.
        if (workspace.toObject().value(QStringLiteral("slug")).toString() == slug) {
            return server
                .request(
                    "POST", QStringLiteral("/api/v1/auth/switch-workspace"),
                    {{"account_uuid", workspace.toObject().value(QStringLiteral("account_uuid"))}},
                    accessToken)
                .toObject()
                .value(QStringLiteral("access_token"))
                .toString();
        }
    }
    // A reply without a workspaces array also ends here, since it reads as an empty list.
    throw std::runtime_error("the account is not in the workspace " + slug.toStdString());
}

} // namespace ketravo::bench
