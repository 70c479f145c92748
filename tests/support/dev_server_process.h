#pragma once
// A private ketravo-devserver for one test: started on a free loopback port with
// test controls on and its data in a temporary directory, stopped on destruction.

#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

namespace ketravo::test {

class DevServerProcess
{
public:
    explicit DevServerProcess(QStringList extraArguments = {});
    ~DevServerProcess();

    DevServerProcess(const DevServerProcess&) = delete;
    DevServerProcess& operator=(const DevServerProcess&) = delete;

    QUrl baseUrl() const;
    quint16 port() const { return _port; }
    QString dataDirectory() const { return _dataDirectory.path(); }

private:
    QTemporaryDir _dataDirectory;
    QProcess _process;
    quint16 _port = 0;
};

} // namespace ketravo::test
