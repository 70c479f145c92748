#pragma once
// One run of ketravo-devserver with arguments chosen by the test, for checks
// on the process itself: exit codes, its output, signals. (DevServerProcess
// always turns the test controls on and hides the process.)

#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace ketravo::test {

class ServerRun
{
public:
    explicit ServerRun(const QStringList& arguments);
    ~ServerRun();

    ServerRun(const ServerRun&) = delete;
    ServerRun& operator=(const ServerRun&) = delete;

    // Waits for the port line on stdout; false when the process ended or printed something else.
    bool waitForPort();
    quint16 port() const { return _port; }
    QUrl url(const QString& path) const;

    void signal(int number);
    // The exit code, or -1 when the process has not exited normally within the time.
    int waitForExit(int milliseconds = 10000);

    QByteArray standardOutput() { return _output += _process.readAllStandardOutput(); }
    QByteArray standardError() { return _errors += _process.readAllStandardError(); }

private:
    QProcess _process;
    QByteArray _output;
    QByteArray _errors;
    quint16 _port = 0;
};

} // namespace ketravo::test
