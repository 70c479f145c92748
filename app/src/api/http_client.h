#pragma once
// One HTTP client over a shared QNetworkAccessManager: requests relative to a
// base URL, JSON bodies (key order kept) or file bodies (streamed from disk)
// with "Accept: application/json",
// three separate time-outs, an overall deadline and a size cap for answers
// read whole, 2xx acceptance, and an optional interceptor.
// Any status outside 200–299 (or outside the request's own accepted statuses)
// fails with a TransportFailure that carries the response; JSON answers are
// decoded, other bodies arrive as text. Redirects are followed unless the
// request says otherwise.

#include "api/http_interceptor.h"
#include "api/http_types.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

namespace ketravo {

class TransferMonitor;

class HttpClient : public QObject
{
public:
    static constexpr ResponseLimits defaultLimits{std::chrono::minutes(2), qint64(64) << 20};

    // baseUrl is an origin such as "https://host"; the interceptor, if any, outlives the client.
    HttpClient(QNetworkAccessManager& network, QString baseUrl, Timeouts timeouts,
               HttpInterceptor* interceptor = nullptr, ResponseLimits limits = defaultLimits);

    // Runs the interceptor's hooks around the transfer. Throws TransportFailure.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    QCoro::Task<HttpResponse> get(QString path, RequestOptions options = {});
    QCoro::Task<HttpResponse> post(QString path, std::optional<Json> body = {},
                                   RequestOptions options = {});
    QCoro::Task<HttpResponse> put(QString path, std::optional<Json> body = {},
                                  RequestOptions options = {});
    QCoro::Task<HttpResponse> patch(QString path, std::optional<Json> body = {},
                                    RequestOptions options = {});
    QCoro::Task<HttpResponse> del(QString path, RequestOptions options = {});

    const QString& baseUrl() const { return _baseUrl; }

private:
    // One exchange on the wire, without the interceptor.
    QCoro::Task<HttpResponse> _transfer(HttpRequest request);
    QNetworkReply* _start(const QNetworkRequest& networkRequest, const HttpRequest& request);
    QUrl _urlFor(const QString& path) const;
    Timeouts _timeoutsFor(const RequestOptions& options) const;
    ResponseLimits _limitsFor(const HttpRequest& request) const;

    QNetworkAccessManager& _network;
    QString _baseUrl;
    Timeouts _timeouts;
    HttpInterceptor* _interceptor;
    ResponseLimits _limits;
};

} // namespace ketravo
