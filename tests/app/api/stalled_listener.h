#pragma once
// A loopback port whose connection queue is full: new connection attempts get
// no answer at all (the kernel drops them), which is what a client sees from
// an unreachable host. Used to reach the connect time-out without waiting for
// a real network.

#include <QtGlobal>
#include <vector>

namespace ketravo::test {

class StalledListener
{
public:
    StalledListener();
    ~StalledListener();

    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;

    quint16 port() const { return _port; }

private:
    int _listener = -1;
    std::vector<int> _fillers;
    quint16 _port = 0;
};

} // namespace ketravo::test
