/*
 * Runs a server as a child process for the length of a test and talks to it over blocking HTTP.
 * The constructor starts the process and takes the port from its first line of standard output,
 * and that port is the base of the URLs built later. Sign-ins and controls go through `request` to
 * `sendForData`, which waits in an event loop of its own. The destructor stops the process before
 * the data directory is removed.
 */
#include "dev_server_process.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <sys/prctl.h>

namespace ketravo::test {

namespace {

// Sends one JSON request (with the bearer token when one is given) and returns the
// answer's "data" member, spinning a local event loop.
QJsonValue sendForData(const QUrl& url, const QByteArray& method, const QJsonObject& body,
                       const QString& accessToken)
{
    // Declared before the reply so that it is destroyed after it: the manager is the reply's
    // parent and would otherwise delete it before the `unique_ptr` does.
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!accessToken.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    }
    // A stalled transfer is aborted after 15 s, which still emits `finished`. Without this the
    // loop below could wait forever.
    request.setTransferTimeout(15000);
    const std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(
        request, method, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // When no HTTP response arrived, as on a refused connection, the attribute is empty and
    // converts to 0, so the range check below reports that too.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    if (status < 200 || status > 299) {
        throw std::runtime_error(method.toStdString() + " " + url.path().toStdString() +
                                 " answered " + std::to_string(status) + ": " +
                                 answer.toStdString());
    }
    // A body that is not a JSON object yields an undefined value here, not an exception.
    return QJsonDocument::fromJson(answer).object().value(QStringLiteral("data"));
}

} // namespace

DevServerProcess::DevServerProcess(QStringList extraArguments)
{
    if (!_dataDirectory.isValid()) {
        throw std::runtime_error("cannot create a data directory for the dev server");
    }
    // Only standard error goes to the test's own output. Standard output stays readable here
    // because the port arrives on it.
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that dies without unwinding must not leave its server holding the
    // output pipe (and CI waiting on it).
    _process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QStringList arguments{"--port", "0", "--data", _dataDirectory.path(), "--test-controls"};
    // Keeps `demoPassword()` in step with the server: {"--demo-password", "x"} gives option 0, and
    // 1 < 2, so "x" is stored. A flag without a value leaves the default.
    if (const qsizetype option = extraArguments.indexOf("--demo-password");
        option >= 0 && option + 1 < extraArguments.size()) {
        _demoPassword = extraArguments.at(option + 1);
    }
    arguments += extraArguments;
    _process.start(QStringLiteral(KETRAVO_DEVSERVER_PATH), arguments);
    if (!_process.waitForStarted(10000)) {
        throw std::runtime_error("ketravo-devserver did not start: " +
                                 _process.errorString().toStdString());
    }
    // One read may deliver only part of a line, so this waits until a whole line is buffered. It
    // also ends when 10 s pass without output or the process exits; the port check then fails.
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
    // Asks with SIGTERM first and kills only after 5 s. Members are destroyed in reverse order, so
    // the temporary directory outlives the process that writes to it.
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

QString DevServerProcess::demoAccessToken() const
{
    return accessToken(QString::fromLatin1(demoEmail), _demoPassword);
}

QString DevServerProcess::accessToken(const QString& email, const QString& password) const
{
    const QJsonObject credentials{{"email", email}, {"password", password}};
    const QString token = request("POST", QStringLiteral("/api/v1/auth/token"), credentials)
                              .toObject()
                              .value(QStringLiteral("access_token"))
                              .toString();
    // A missing or non-string member turns into an empty string in the conversions above, so this
    // one check covers every malformed answer.
    if (token.isEmpty()) {
        throw std::runtime_error("the sign-in gave no access token");
    }
    return token;
}

QJsonValue DevServerProcess::control(const QString& path, const QJsonObject& body) const
{
    return request("POST", path, body);
}

QJsonValue DevServerProcess::request(const QByteArray& method, const QString& path,
                                     const QJsonObject& body, const QString& accessToken) const
{
    // Plain concatenation, so `path` must start with a slash.
    return sendForData(QUrl(baseUrl().toString() + path), method, body, accessToken);
}

int DevServerProcess::openDemoEventStreams() const
{
    // In an event stream a line that starts with a colon is a comment, so clients ignore the
    // probe.
    return control(QStringLiteral("/__test/events"),
                   QJsonObject{{"email", demoEmail}, {"raw", ": probe\n"}})
        .toObject()
        .value(QStringLiteral("streams"))
        .toInt();
}

} // namespace ketravo::test
