#include "http_server.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ketravo::devserver {

namespace {

// Each open connection, delayed answer and event stream holds a pool thread.
constexpr std::size_t poolThreads = 64;
constexpr std::size_t requestsPerConnection = 100;
constexpr time_t keepAliveSeconds = 5;
constexpr int pollSliceMs = 50;

constexpr auto drainLimit = std::chrono::seconds(2);

struct Connection
{
    socket_t socket = INVALID_SOCKET;
    bool closeAfterAnswer = false;
    bool dropped = false;
};

// The connection the calling pool thread is serving, if any.
thread_local Connection* currentConnection = nullptr;

// httplib compresses with brotli at its highest quality whenever a client offers
// "br": two megabytes of JSON then take seconds. gzip is quick and every client we
// serve accepts it.
void offerGzipAtMost(httplib::Request& request)
{
    const auto encoding = request.headers.find("Accept-Encoding");
    if (encoding != request.headers.end() && encoding->second.find("br") != std::string::npos) {
        request.headers.erase(encoding);
        request.headers.emplace("Accept-Encoding", "gzip, deflate");
    }
}

} // namespace

HttpServer::HttpServer()
{
    new_task_queue = [] { return new httplib::ThreadPool(poolThreads); };
    set_keep_alive_max_count(requestsPerConnection);
    set_keep_alive_timeout(keepAliveSeconds);
    // Headers and body go out in separate writes; with Nagle's algorithm the
    // body waits for the client's delayed ACK, some 40 ms per answer.
    set_tcp_nodelay(true);
    // The library's default sets SO_REUSEPORT, which lets a second server bind
    // the same port and silently share its connections.
    set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
}

void HttpServer::stopServing()
{
    // Closing the listening socket ends the accept loop, or keeps it from starting.
    const socket_t listening = svr_sock_.exchange(INVALID_SOCKET);
    if (listening != INVALID_SOCKET) {
        ::shutdown(listening, SHUT_RDWR);
        ::close(listening);
    }
}

void HttpServer::dropConnection()
{
    if (currentConnection != nullptr) {
        ::shutdown(currentConnection->socket, SHUT_RDWR);
        currentConnection->dropped = true;
    }
}

void HttpServer::closeAfterAnswer(httplib::Response& res)
{
    if (currentConnection != nullptr) {
        res.set_header("Connection", "close");
        currentConnection->closeAfterAnswer = true;
    }
}

bool HttpServer::peerHasClosed()
{
    if (currentConnection == nullptr) {
        return false;
    }
    pollfd watched{currentConnection->socket, POLLIN | POLLRDHUP, 0};
    if (::poll(&watched, 1, 0) <= 0) {
        return false;
    }
    if ((watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        return true;
    }
    // Readable: either more bytes from the client or its end of the stream.
    char next = 0;
    return ::recv(currentConnection->socket, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

bool HttpServer::process_and_close_socket(socket_t sock)
{
    Connection connection{sock};
    currentConnection = &connection;
    bool served = false;
    for (std::size_t remaining = keep_alive_max_count_; remaining > 0; --remaining) {
        if (!_awaitRequest(sock)) {
            break;
        }
        bool peerClosed = false;
        // process_client_socket only wraps the socket in the library's socket
        // stream; it is the one exported way to get that stream.
        served = httplib::detail::process_client_socket(
            sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_, write_timeout_usec_,
            [&](httplib::Stream& stream) {
                return process_request(stream, remaining == 1, peerClosed, offerGzipAtMost);
            });
        if (!served || peerClosed || connection.closeAfterAnswer || connection.dropped) {
            break;
        }
    }
    currentConnection = nullptr;
    if (connection.closeAfterAnswer && !connection.dropped) {
        _drainBeforeClose(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

void HttpServer::_drainBeforeClose(socket_t sock) const
{
    // Closing a socket with unread input resets the connection, and the client
    // may lose the answer before reading it. Finish sending, then take in what
    // the client still sends (typically the rest of its request body) until it
    // closes its side.
    ::shutdown(sock, SHUT_WR);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + drainLimit;
    char scratch[16 * 1024];
    while (svr_sock_ != INVALID_SOCKET && Clock::now() < deadline) {
        pollfd watched{sock, POLLIN, 0};
        const int ready = ::poll(&watched, 1, pollSliceMs);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (ready > 0 && ::recv(sock, scratch, sizeof(scratch), 0) <= 0) {
            return;
        }
    }
}

bool HttpServer::_awaitRequest(socket_t sock) const
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET && Clock::now() < deadline) {
        pollfd watched{sock, POLLIN, 0};
        const int ready = ::poll(&watched, 1, pollSliceMs);
        if (ready > 0) {
            // Also true when the peer closed; reading the request then ends the connection.
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
    return false;
}

} // namespace ketravo::devserver
