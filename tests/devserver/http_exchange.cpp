/*
 * Sends one HTTP request through the caller's QNetworkAccessManager and copies the finished reply
 * into a plain HttpAnswer that outlives it. The coroutine does the work, the blocking form drives
 * it through awaitTask, and the fault poll repeats the blocking form until the server's pending
 * counts add up.
 */
#include "http_exchange.h"

#include "await_task.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTest>
#include <memory>

namespace ketravo::test {

QByteArray HttpAnswer::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

QJsonObject HttpAnswer::errorObject() const
{
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toObject();
}

QCoro::Task<HttpAnswer> exchangeAsync(QNetworkAccessManager& network, QByteArray method, QUrl url,
                                      QByteArray body)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(15000);
    if (!body.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
    }
    // Deletes the reply when the coroutine ends, so everything the caller needs is copied into the
    // answer first.
    const std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
    co_await reply.get();

    HttpAnswer answer;
    // Without an HTTP response this attribute is an invalid QVariant, which toInt() turns into 0.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.error = reply->error();
    answer.headers = reply->rawHeaderPairs();
    answer.body = reply->readAll();
    co_return answer;
}

HttpAnswer exchange(QNetworkAccessManager& network, const QByteArray& method, const QUrl& url,
                    const QByteArray& body)
{
    return awaitTask(exchangeAsync(network, method, url, body));
}

bool waitUntilFaultsAreTaken(QNetworkAccessManager& network, const QUrl& origin, int uses)
{
    const QUrl pending = origin.resolved(QUrl(QStringLiteral("/__test/faults/pending")));
    return QTest::qWaitFor(
        [&] {
            const HttpAnswer answer = exchange(network, "GET", pending);
            // Rules with counts 2 and 1 give left = 3. An unreadable body gives 0 as well, so the
            // status is checked too.
            int left = 0;
            for (const QJsonValue rule : QJsonDocument::fromJson(answer.body)["data"].toArray()) {
                left += rule[QStringLiteral("count")].toInt();
            }
            return answer.status == 200 && left == uses;
        },
        10000);
}

} // namespace ketravo::test
