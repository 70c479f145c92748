#pragma once
// One HTTP request to the dev server and everything its answer carried, for
// tests that look at statuses, headers and raw bodies.

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

namespace ketravo::test {

struct HttpAnswer
{
    int status = 0; // 0: no HTTP answer arrived
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
    // The body's "error" object; empty when the body is not an error envelope.
    QJsonObject errorObject() const;
};

QCoro::Task<HttpAnswer> exchangeAsync(QNetworkAccessManager& network, QByteArray method, QUrl url,
                                      QByteArray body = {});

// exchangeAsync run to completion.
HttpAnswer exchange(QNetworkAccessManager& network, const QByteArray& method, const QUrl& url,
                    const QByteArray& body = {});

// Runs the event loop until the fault rules of the server at `origin` have `uses` uses
// left between them, that is until the requests meant for the others have reached the
// server; false after 10 s.
bool waitUntilFaultsAreTaken(QNetworkAccessManager& network, const QUrl& origin, int uses = 0);

} // namespace ketravo::test
