/*
 * Carries a later launch's request to the running instance as one line of text. The sender learns
 * whether the line was taken; the server gives the line server a filter that accepts only known
 * requests, and turns each line taken into a signal. Both directions use the same function for the
 * spelling, so the two sides cannot drift apart.
 */
#include "instance_socket.h"

#include "host_logging.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <optional>
#include <unistd.h>

namespace ketravo::host {

namespace {

// The longest request, "check-for-updates", has 17 characters.
constexpr qsizetype maximumLineLength = 256;

QByteArray requestLine(InstanceRequest request)
{
    switch (request) {
    case InstanceRequest::showMainWindow:
        return QByteArrayLiteral("show-main-window");
    case InstanceRequest::checkForUpdates:
        return QByteArrayLiteral("check-for-updates");
    }
    return {};
}

std::optional<InstanceRequest> parseRequest(const QByteArray& line)
{
    // A new request has to join this list as well, or its line counts as unknown.
    for (const InstanceRequest request :
         {InstanceRequest::showMainWindow, InstanceRequest::checkForUpdates}) {
        if (line == requestLine(request)) {
            return request;
        }
    }
    return std::nullopt;
}

runtime::LocalLineServer::Messages instanceMessages()
{
    return {hostLog, QStringLiteral("[Host] dropped an oversized instance request"),
            QStringLiteral("[Host] ignored an unknown instance request"),
            QStringLiteral("[Host] refused an instance request from another user"),
            QStringLiteral("[Host] cannot listen for later launches:")};
}

} // namespace

QString InstanceServer::defaultName()
{
    const QString runtimeDirectory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With "/run/user/1000" the name becomes "/run/user/1000/ketravo-instance"; without such a
    // directory, the user id keeps different users' names apart.
    if (!runtimeDirectory.isEmpty() && QFileInfo(runtimeDirectory).isDir()) {
        return QDir(runtimeDirectory).filePath(QStringLiteral("ketravo-instance"));
    }
    return QStringLiteral("ketravo-instance-%1").arg(getuid());
}

InstanceServer::InstanceServer(QString name, QObject* parent)
    : QObject(parent)
    , _server(
          std::move(name), maximumLineLength,
          [](const QByteArray& line) { return parseRequest(line.trimmed()).has_value(); },
          instanceMessages())
{
    // The unchecked dereference relies on lineTaken coming only for lines the filter above
    // accepted, trimmed the same way.
    connect(&_server, &runtime::LocalLineServer::lineTaken, this,
            [this](const QByteArray& line) { emit requested(*parseRequest(line.trimmed())); });
}

bool forwardToRunningInstance(InstanceRequest request, const QString& serverName,
                              std::chrono::milliseconds limit)
{
    // Any outcome other than taken gives false.
    return runtime::sendLine(requestLine(request), serverName, limit) ==
           runtime::LineDelivery::taken;
}

} // namespace ketravo::host
