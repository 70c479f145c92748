#pragma once
// A private ketravo-devserver for one test: started on a free loopback port with
// test controls on and its data in a temporary directory, stopped on destruction.
// Also signs in the seeded demo account and calls the /__test/ controls, both
// synchronously, for tests that set up state before the code under test runs.

#include <QJsonObject>
#include <QJsonValue>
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

    // The account every fresh server starts with.
    static constexpr const char* demoEmail = "demo@ketravo.test";
    QString demoPassword() const { return _demoPassword; }
    // A new access token of the demo account; throws when the sign-in fails.
    QString demoAccessToken() const;
    // The same for any account the test made.
    QString accessToken(const QString& email, const QString& password) const;
    // POSTs the JSON body to a control such as "/__test/publish" and returns the
    // answer's "data" member; throws when the answer is not a success.
    QJsonValue control(const QString& path, const QJsonObject& body = {}) const;
    // Sends a JSON request to any route, with the bearer token when one is given, and
    // returns the answer's "data" member; throws when the answer is not a success.
    QJsonValue request(const QByteArray& method, const QString& path, const QJsonObject& body = {},
                       const QString& accessToken = {}) const;
    // How many event streams of the demo account are open (each gets a comment line).
    int openDemoEventStreams() const;

private:
    QTemporaryDir _dataDirectory;
    QProcess _process;
    quint16 _port = 0;
    QString _demoPassword = QStringLiteral("ketravo-demo");
};

} // namespace ketravo::test
