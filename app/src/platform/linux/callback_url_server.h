#pragma once
// The hand-off of an OAuth callback between two processes of the app. The
// browser opens a ketravo:// link by starting a second ketravo process with the
// URL as its argument; that process connects to the CallbackUrlServer of the
// instance waiting for the sign-in, sends the URL, waits for the answer and
// ends. One connection carries one URL: UTF-8 text ended by a line break, at
// most 8 KiB; the server answers "ok" when it took the URL and "ignored" for
// anything that is not a ketravo:// URL.
//
// The socket is per user (a runtime::LocalLineServer): it lives in the user's
// runtime directory when there is one and lets only this user's processes through,
// on either end.

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <ketravo/runtime/local_line_server.h>
#include <optional>

namespace ketravo {

class CallbackUrlServer : public QObject
{
    Q_OBJECT

public:
    // "ketravo-oauth-callback" in the user's runtime directory ($XDG_RUNTIME_DIR,
    // else /run/user/<uid>; only when the user owns it), or a name with the user
    // id in the system's temporary directory when there is none.
    static QString defaultName();

    explicit CallbackUrlServer(QString name = defaultName(), QObject* parent = nullptr);

    // Starts listening, taking the name over from a socket left behind by an
    // earlier instance. False (and logged) when the socket cannot be created.
    bool listen() { return _server.listen(); }
    void close() { _server.close(); }
    bool isListening() const { return _server.isListening(); }
    const QString& name() const { return _server.name(); }

signals:
    // A well-formed ketravo:// URL arrived from a process of this user.
    void callbackReceived(const QUrl& url);

private:
    runtime::LocalLineServer _server;
};

// Sends `url` to the server under `serverName` and waits at most `limit` for its
// answer. True when the server took it; false when nobody listens, the
// listener runs as another user (it gets nothing), the server ignored it or did
// not answer in time. Blocks: meant for a process that only
// forwards a callback and ends, before any event loop runs.
bool forwardCallbackUrl(const QString& url,
                        const QString& serverName = CallbackUrlServer::defaultName(),
                        std::chrono::milliseconds limit = std::chrono::seconds(5));

// For the program entry: when the process was started with exactly one argument
// and it is a ketravo:// URL, forwards it and gives the exit status (0 when the
// running instance took it, 1 otherwise); nothing for any other command line.
std::optional<int>
forwardCallbackArgument(const QStringList& arguments,
                        const QString& serverName = CallbackUrlServer::defaultName());

} // namespace ketravo
