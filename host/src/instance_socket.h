#pragma once
// One running Ketravo per user. The first process listens on a local socket;
// a later launch hands its request to it and ends: plain "ketravo" and the
// desktop action "Show Main Window" ask for the main window, "Check for
// Updates…" for an update check. One connection carries one request, a line
// of text ("show-main-window" or "check-for-updates"); the server answers "ok"
// when it took the request and "ignored" otherwise, then closes.
//
// The socket is per user (a runtime::LocalLineServer): it lives in the user's
// runtime directory when there is one and lets only this user's processes
// through, on either end.

#include <QObject>
#include <chrono>
#include <ketravo/runtime/local_line_server.h>

namespace ketravo::host {

enum class InstanceRequest
{
    showMainWindow,
    checkForUpdates
};

class InstanceServer : public QObject
{
    Q_OBJECT

public:
    // "$XDG_RUNTIME_DIR/ketravo-instance", or a name with the user id in the
    // system's temporary directory when there is no runtime directory.
    static QString defaultName();

    explicit InstanceServer(QString name = defaultName(), QObject* parent = nullptr);

    // Starts listening, taking the name over from a socket an ended instance
    // left behind. False (and logged) when the socket cannot be created.
    bool listen() { return _server.listen(); }

signals:
    void requested(ketravo::host::InstanceRequest request);

private:
    runtime::LocalLineServer _server;
};

// Hands `request` to the running instance and waits at most `limit` for its
// answer. True when it took the request; false when none runs or it did not
// answer in time (or runs as another user). Blocks: meant for a launch that ends right after.
bool forwardToRunningInstance(InstanceRequest request,
                              const QString& serverName = InstanceServer::defaultName(),
                              std::chrono::milliseconds limit = std::chrono::seconds(5));

} // namespace ketravo::host
