#include "dev_server_process.h"

#include <csignal>
#include <stdexcept>

#include <sys/prctl.h>

namespace ketravo::test {

DevServerProcess::DevServerProcess(QStringList extraArguments)
{
    if (!_dataDirectory.isValid()) {
        throw std::runtime_error("cannot create a data directory for the dev server");
    }
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that dies without unwinding must not leave its server holding the
    // output pipe (and CI waiting on it).
    _process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QStringList arguments{"--port", "0", "--data", _dataDirectory.path(), "--test-controls"};
    arguments += extraArguments;
    _process.start(QStringLiteral(KETRAVO_DEVSERVER_PATH), arguments);
    if (!_process.waitForStarted(10000)) {
        throw std::runtime_error("ketravo-devserver did not start: " +
                                 _process.errorString().toStdString());
    }
    while (!_process.canReadLine() && _process.waitForReadyRead(10000)) {
    }
    bool ok = false;
    _port = _process.readLine().trimmed().toUShort(&ok);
    if (!ok || _port == 0) {
        throw std::runtime_error("ketravo-devserver did not print its port");
    }
}

DevServerProcess::~DevServerProcess()
{
    _process.terminate();
    if (!_process.waitForFinished(5000)) {
        _process.kill();
        _process.waitForFinished(5000);
    }
}

QUrl DevServerProcess::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_port));
}

} // namespace ketravo::test
