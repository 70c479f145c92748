#include "seeded_account.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <memory>
#include <stdexcept>

namespace ketravo::bench {

namespace {

// Sends one JSON request with the bearer token and returns the answer's "data" member,
// spinning a local event loop; throws when the answer is not a success.
QJsonValue sendAuthorized(const QUrl& url, const QByteArray& method, const QString& accessToken,
                          const QJsonObject& body)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.setTransferTimeout(15000);
    const std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(
        request, method, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    if (status < 200 || status > 299) {
        throw std::runtime_error(method.toStdString() + " " + url.path().toStdString() +
                                 " answered " + std::to_string(status) + ": " +
                                 answer.toStdString());
    }
    return QJsonDocument::fromJson(answer).object().value(QStringLiteral("data"));
}

} // namespace

QStringList seedDemoAccount(const test::DevServerProcess& server, int notes, int tasks)
{
    // In parts, each answered within the control's time limit.
    constexpr int part = 1000;
    QStringList result;
    for (int first = 0; first < notes; first += part) {
        const QJsonArray uids = server
                                    .control(QStringLiteral("/__test/notes/seed"),
                                             {{"email", test::DevServerProcess::demoEmail},
                                              {"count", std::min(part, notes - first)},
                                              {"first", first}})
                                    .toObject()
                                    .value(QStringLiteral("uids"))
                                    .toArray();
        for (const auto& uid : uids) {
            result << uid.toString();
        }
    }
    const QString token = server.demoAccessToken();
    const QUrl tasksUrl(server.baseUrl().toString() + QStringLiteral("/api/v1/tasks"));
    for (int i = 0; i < tasks; ++i) {
        sendAuthorized(tasksUrl, "POST", token,
                       {{"title", QStringLiteral("Seeded task %1").arg(i)},
                        {"notes", QStringLiteral("A few words about task %1").arg(i)}});
    }
    return result;
}

QString chooseWorkspace(const test::DevServerProcess& server, const QString& accessToken,
                        const QString& slug)
{
    const QString base = server.baseUrl().toString();
    const QJsonArray workspaces =
        sendAuthorized(QUrl(base + QStringLiteral("/api/v1/auth/workspaces")), "GET", accessToken,
                       {})
            .toObject()
            .value(QStringLiteral("workspaces"))
            .toArray();
    for (const auto& workspace : workspaces) {
        if (workspace.toObject().value(QStringLiteral("slug")).toString() == slug) {
            return sendAuthorized(QUrl(base + QStringLiteral("/api/v1/auth/switch-workspace")),
                                  "POST", accessToken,
                                  {{"account_uuid",
                                    workspace.toObject().value(QStringLiteral("account_uuid"))}})
                .toObject()
                .value(QStringLiteral("access_token"))
                .toString();
        }
    }
    throw std::runtime_error("the account is not in the workspace " + slug.toStdString());
}

} // namespace ketravo::bench
