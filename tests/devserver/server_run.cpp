/*
 * Runs the ketravo-devserver executable as a child process and gathers its output. The constructor
 * starts it or throws, waitForPort has to succeed before url() holds the real port, and the
 * destructor kills a process that is still running.
 */
#include "server_run.h"

#include <QDeadlineTimer>
#include <csignal>
#include <stdexcept>

namespace ketravo::test {

ServerRun::ServerRun(const QStringList& arguments)
{
    _process.start(QStringLiteral(KETRAVO_DEVSERVER_PATH), arguments);
    if (!_process.waitForStarted(10000)) {
        throw std::runtime_error("ketravo-devserver did not start: " +
                                 _process.errorString().toStdString());
    }
}

ServerRun::~ServerRun()
{
    if (_process.state() != QProcess::NotRunning) {
        _process.kill();
        _process.waitForFinished(5000);
    }
}

bool ServerRun::waitForPort()
{
    const QDeadlineTimer deadline(10000);
    while (!_output.contains('\n') && !deadline.hasExpired() &&
           _process.state() != QProcess::NotRunning) {
        // Waits in slices of 100 ms, so the loop soon notices a finished process or the deadline.
        _process.waitForReadyRead(100);
        standardOutput();
    }
    bool ok = false;
    // toUShort takes a number up to 65535, so a first line of "70000" or plain words leaves ok
    // false.
    _port = _output.left(_output.indexOf('\n')).toUShort(&ok);
    return ok && _port != 0 && _output.contains('\n');
}

QUrl ServerRun::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(path));
}

void ServerRun::signal(int number)
{
    ::kill(static_cast<pid_t>(_process.processId()), number);
}

int ServerRun::waitForExit(int milliseconds)
{
    // waitForFinished is false for a process that has already finished.
    if (_process.state() != QProcess::NotRunning && !_process.waitForFinished(milliseconds)) {
        return -1;
    }
    if (_process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    standardOutput();
    standardError();
    return _process.exitCode();
}

} // namespace ketravo::test
