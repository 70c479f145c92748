/*
 * Passes a sign-in callback URL from a short-lived process to the instance that waits for it, over
 * a local socket. In the sending process the command line is checked first, then the URL goes out
 * in a blocking call, and only the answer `taken` counts as success. In the receiving process the
 * line server asks a predicate whether a line is acceptable, and a line it takes is decoded again
 * and emitted as a signal. Both processes have to arrive at the same socket name, which by default
 * follows from the environment, the runtime directory and the user id.
 */
#include "platform/linux/callback_url_server.h"

#include "platform/linux/platform_log.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <unistd.h>

namespace ketravo {

namespace {

constexpr qsizetype maximumLineLength = 8 * 1024;

// Used both for the check and for the emitted URL, so the two see the same text. Trimming drops a
// carriage return or spaces around the URL, which strict parsing could otherwise reject.
QString callbackText(const QByteArray& line)
{
    return QString::fromUtf8(line).trimmed();
}

bool isCallbackUrl(const QString& text)
{
    // Strict mode makes a malformed URL invalid, where the tolerant default would try to repair
    // it.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == u"ketravo";
}

runtime::LocalLineServer::Messages callbackMessages()
{
    return {webAuthLog, QStringLiteral("[WebAuth] dropped an oversized callback message"),
            QStringLiteral("[WebAuth] ignored a callback that is not a ketravo:// URL"),
            QStringLiteral("[WebAuth] refused a callback connection from another user"),
            QStringLiteral("[WebAuth] cannot listen for the sign-in callback:")};
}

} // namespace

QString CallbackUrlServer::defaultName()
{
    // Without the variable (a session started by su, say) the user's directory
    // under /run/user usually exists all the same.
    QString runtimeDirectory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtimeDirectory.isEmpty()) {
        runtimeDirectory = QStringLiteral("/run/user/%1").arg(getuid());
    }
    const QFileInfo runtime(runtimeDirectory);
    // After a change of user the variable can still name the directory of the earlier user; the
    // owner check then leads to the fallback name.
    if (runtime.isDir() && runtime.ownerId() == getuid()) {
        return QDir(runtimeDirectory).filePath(QStringLiteral("ketravo-oauth-callback"));
    }
    // The temporary directory is shared by all users, so the id keeps their names apart: user 1000
    // gets "ketravo-oauth-callback-1000".
    return QStringLiteral("ketravo-oauth-callback-%1").arg(getuid());
}

CallbackUrlServer::CallbackUrlServer(QString name, QObject* parent)
    : QObject(parent)
    , _server(
          std::move(name), maximumLineLength,
          [](const QByteArray& line) { return isCallbackUrl(callbackText(line)); },
          callbackMessages())
{
    connect(&_server, &runtime::LocalLineServer::lineTaken, this, [this](const QByteArray& line) {
        emit callbackReceived(QUrl(callbackText(line), QUrl::StrictMode));
    });
}

bool forwardCallbackUrl(const QString& url, const QString& serverName,
                        std::chrono::milliseconds limit)
{
    switch (runtime::sendLine(url.toUtf8(), serverName, limit)) {
    case runtime::LineDelivery::taken:
        return true;
    case runtime::LineDelivery::listenerOfAnotherUser:
        qCWarning(webAuthLog).noquote()
            << "[WebAuth] refused to hand the callback to a socket of another user";
        return false;
    case runtime::LineDelivery::notTaken:
        return false;
    }
    return false;
}

std::optional<int> forwardCallbackArgument(const QStringList& arguments, const QString& serverName)
{
    // The first entry is the program's own name, so one real argument makes a size of 2.
    if (arguments.size() != 2 || !arguments.at(1).startsWith(QStringLiteral("ketravo://"))) {
        return std::nullopt;
    }
    if (forwardCallbackUrl(arguments.at(1), serverName)) {
        return 0;
    }
    qCWarning(webAuthLog).noquote() << "[WebAuth] no sign-in is waiting for this callback";
    return 1;
}

} // namespace ketravo
