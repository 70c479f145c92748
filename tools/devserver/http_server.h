#pragma once
// httplib's server with a connection loop of our own. The library keeps the
// socket away from handlers and waits out idle keep-alive connections when
// stopping; this loop makes the current connection reachable from a handler
// (to drop it without answering, close it after the answer, or notice that a
// streaming client went away) and ends idle waits as soon as the server stops.

#include <httplib.h>

namespace ketravo::devserver {

class HttpServer : public httplib::Server
{
public:
    HttpServer();

    // Thread-safe. Unlike the library's stop(), which does nothing until the
    // accept loop has started, this also takes effect when called before or
    // while listening begins, so an early stop request is never lost.
    void stopServing();

    // From inside a handler: shut the connection down so the client gets no answer at all.
    static void dropConnection();
    // From inside a handler: close the connection once this answer is written.
    static void closeAfterAnswer(httplib::Response& res);
    // From inside a handler or its content provider: true once the client has
    // closed or reset the connection. Does not wait and reads nothing.
    static bool peerHasClosed();

private:
    bool process_and_close_socket(socket_t sock) override;
    // True once a request starts arriving; false on keep-alive time-out, a closed peer or stop().
    bool _awaitRequest(socket_t sock) const;
    void _drainBeforeClose(socket_t sock) const;
};

} // namespace ketravo::devserver
