/*
 * Opens a loopback listener that never accepts and fills its queue with connections of its own.
 * The constructor must learn the port before it can connect the fillers, and the fillers stay open
 * until the destructor because they occupy the queue.
 */
#include "stalled_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace ketravo::test {

namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

StalledListener::StalledListener()
{
    _listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // Port 0 lets the kernel pick a free port, which getsockname then writes back into address.
    if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(_listener, 0) != 0 ||
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot open a loopback listener");
    }
    _port = ntohs(address.sin_port);
    // Nobody accepts: a few connections fill the queue, later ones are dropped unanswered.
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, since a connect that the full queue leaves unanswered would otherwise
        // stall the constructor.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const sockaddr_in target = loopback(_port);
        ::connect(filler, reinterpret_cast<const sockaddr*>(&target), sizeof target);
        _fillers.push_back(filler);
    }
    ::usleep(50000);
}

StalledListener::~StalledListener()
{
    for (const int filler : _fillers) {
        ::close(filler);
    }
    ::close(_listener);
}

} // namespace ketravo::test
