// Plays the user's browser for the web sign-in tests: takes the authorisation
// URL as its last argument, as xdg-open would, and "redirects" to every
// `callback` query value of that URL in order by forwarding it to the app's
// callback server, like the scheme handler's second app process does. Without
// callback values it does nothing, like a user who never finishes signing in.
//
//   fake_browser <callback server name> <record file> <authorisation url>
//
// The record file gets the URL exactly as received, then one line per
// callback: "ok" when the server took it, "refused" otherwise.

#include "platform/linux/callback_url_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrlQuery>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        return 2;
    }
    const QString& serverName = arguments.at(1);
    QFile record(arguments.at(2));
    if (!record.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return 2;
    }
    const QString& authorisationUrl = arguments.at(3);
    record.write(authorisationUrl.toUtf8() + '\n');
    record.flush();

    const QUrlQuery query(QUrl(authorisationUrl, QUrl::StrictMode));
    const QStringList callbacks =
        query.allQueryItemValues(QStringLiteral("callback"), QUrl::FullyDecoded);
    for (const QString& callback : callbacks) {
        const bool accepted = ketravo::forwardCallbackUrl(callback, serverName);
        record.write(accepted ? "ok\n" : "refused\n");
        record.flush();
    }
    return 0;
}
