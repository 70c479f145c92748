/*
 * Carries out HTTP exchanges as coroutines that end in an HttpResponse or a thrown
 * TransportFailure. The verb helpers build an HttpRequest for send, which puts the interceptor's
 * hooks around _transfer; _transfer prepares and starts the network request, then waits on a
 * TransferMonitor until the outcome can be judged. The reply can vanish during a wait and takes
 * its child monitor with it, so the handle must be tested after each wait before either is
 * touched. Time-outs and limits come from the request's options first and the client's own values
 * second.
 */
#include "api/http_client.h"

#include "api/file_body.h"
#include "api/http_stream.h"
#include "api/reply_handle.h"
#include "api/transfer_monitor.h"
#include "core/next_emission.h"

#include <QCoro/QCoroSignal>
#include <QNetworkRequest>
#include <QPointer>

namespace ketravo {

namespace {

ResponseBody decodeBody(const QByteArray& bytes, const QByteArray& contentType, ResponseType type)
{
    // An empty body skips this branch, so even a text request reports it as absent rather than as
    // an empty text.
    if (type == ResponseType::text && !bytes.isEmpty()) {
        return ResponseBody(QString::fromUtf8(bytes));
    }
    return ResponseBody::decode(bytes, contentType);
}

HttpResponse responseOf(QNetworkReply* reply, ResponseType type)
{
    HttpResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = reply->rawHeaderPairs();
    // readAll() drains the reply, so a second call for the same reply would find an empty body.
    response.body = decodeBody(reply->readAll(), reply->rawHeader("Content-Type"), type);
    return response;
}

bool hasStatus(QNetworkReply* reply)
{
    // Without an HTTP answer the attribute is an invalid QVariant and toInt() gives 0. A 404 does
    // have a status, so it counts as an answer although reply->error() is set.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() > 0;
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// The failure for a reply that ended without a usable answer.
TransportFailure failureWithoutAnswer(const TransferMonitor& monitor, QNetworkReply* reply,
                                      const HttpRequest& request)
{
    // The monitor is asked first because an aborted reply reports just OperationCanceledError,
    // which cannot tell a time-out from a cancellation.
    if (const auto reason = monitor.abortReason()) {
        return TransportFailure(*reason, request, std::nullopt, reply->error());
    }
    return TransportFailure(failureKindOf(reply->error()), request, std::nullopt, reply->error(),
                            reply->errorString());
}

TransportFailure managerGone(const HttpRequest& request)
{
    return TransportFailure(TransportFailure::Kind::cancelled, request, std::nullopt,
                            QNetworkReply::OperationCanceledError,
                            QStringLiteral("the network manager was destroyed"));
}

} // namespace

HttpClient::HttpClient(QNetworkAccessManager& network, QString baseUrl, Timeouts timeouts,
                       HttpInterceptor* interceptor, ResponseLimits limits)
    : _network(network)
    , _baseUrl(std::move(baseUrl))
    , _timeouts(timeouts)
    , _interceptor(interceptor)
    , _limits(limits)
{}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    if (!_interceptor) {
        co_return co_await _transfer(std::move(request));
    }
    _interceptor->onRequest(request);
    // The client may be destroyed while the transfer is awaited; this pointer then turns null, and
    // _interceptor must not be read through the dead object.
    const QPointer<HttpClient> self(this);
    // C++ forbids co_await inside a catch block, so the failure is carried out of the handler
    // before onError is awaited. Exceptions of other types bypass the interceptor.
    std::optional<TransportFailure> failure;
    try {
        co_return co_await _transfer(std::move(request));
    } catch (const TransportFailure& caught) {
        failure = caught;
    }
    if (!self) {
        throw *failure;
    }
    co_return co_await _interceptor->onError(std::move(*failure));
}

QCoro::Task<HttpResponse> HttpClient::get(QString path, RequestOptions options)
{
    // The initialiser is positional (method, path, headers, body, options), so reordering
    // HttpRequest's fields would break the verb helpers. The file member is left unset.
    return send(HttpRequest{"GET", std::move(path), {}, std::nullopt, std::move(options)});
}

QCoro::Task<HttpResponse> HttpClient::post(QString path, std::optional<Json> body,
                                           RequestOptions options)
{
    return send(HttpRequest{"POST", std::move(path), {}, std::move(body), std::move(options)});
}

QCoro::Task<HttpResponse> HttpClient::put(QString path, std::optional<Json> body,
                                          RequestOptions options)
{
    return send(HttpRequest{"PUT", std::move(path), {}, std::move(body), std::move(options)});
}

QCoro::Task<HttpResponse> HttpClient::patch(QString path, std::optional<Json> body,
                                            RequestOptions options)
{
    return send(HttpRequest{"PATCH", std::move(path), {}, std::move(body), std::move(options)});
}

QCoro::Task<HttpResponse> HttpClient::del(QString path, RequestOptions options)
{
    return send(HttpRequest{"DELETE", std::move(path), {}, std::nullopt, std::move(options)});
}

QCoro::Task<HttpResponse> HttpClient::_transfer(HttpRequest request)
{
    // This refers into the coroutine's own request, so request must stay unmoved for as long as
    // options is used.
    const RequestOptions& options = request.options;
    // A token cancelled beforehand ends the call before anything is sent.
    if (options.cancelToken && options.cancelToken->isCancelled()) {
        throw TransportFailure(TransportFailure::Kind::cancelled, request);
    }

    QNetworkRequest networkRequest(_urlFor(request.path));
    networkRequest.setRawHeader("Accept", "application/json");
    if (!options.followRedirects) {
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                    QNetworkRequest::ManualRedirectPolicy);
    }
    // Matches the choice in _start, where a file takes precedence over a JSON body.
    if (request.body && !request.file) {
        networkRequest.setRawHeader("Content-Type", "application/json");
    }
    // Applied last because setRawHeader replaces an earlier value: a request with its own Accept
    // header overrides the default above.
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }

    const bool stream = options.responseType == ResponseType::stream;
    auto reply = std::make_unique<ReplyHandle>(_start(networkRequest, request));
    // The monitor gets a bare token pointer; the request held by this coroutine, and later the
    // copy in HttpStream, keeps the token alive.
    auto* monitor = new TransferMonitor(reply->get(), _timeoutsFor(options), _limitsFor(request),
                                        stream, options.cancelToken.get());
    monitor->setParent(reply->get());

    // From here on no member of the client is used, only this coroutine's own data, so the
    // transfer can finish after the client is gone.
    co_await nextEmission(monitor, &TransferMonitor::settled);
    if (!*reply) {
        throw managerGone(request);
    }
    if (monitor->abortReason() || !hasStatus(reply->get())) {
        throw failureWithoutAnswer(*monitor, reply->get(), request);
    }
    const int status = reply->get()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A 2xx stream is handed out before acceptsStatus is looked at; that predicate decides only
    // about answers read whole.
    if (stream && isSuccess(status)) {
        HttpResponse response;
        response.status = status;
        response.headers = reply->get()->rawHeaderPairs();
        // Status and headers are read above because this moves the handle away. The stream now
        // owns the reply, and the monitor stays valid as the reply's child.
        response.stream = std::make_shared<HttpStream>(std::move(reply), monitor, request);
        co_return response;
    }
    if (!reply->get()->isFinished()) {
        // A stream that failed: its error body is read whole, like any other answer.
        co_await qCoro(reply->get(), &QNetworkReply::finished);
        if (!*reply) {
            throw managerGone(request);
        }
        // The monitor may also have aborted while the error body was arriving; the partial body is
        // then dropped and the abort reason reported.
        if (monitor->abortReason()) {
            throw failureWithoutAnswer(*monitor, reply->get(), request);
        }
    }
    // A refused stream is decoded by content type, so a JSON error body reaches the caller as
    // JSON.
    const ResponseType bodyType = stream ? ResponseType::json : options.responseType;
    HttpResponse response = responseOf(reply->get(), bodyType);
    // With no predicate a 304 becomes a badResponse failure; with one that accepts 304 it is
    // returned normally.
    const bool answered =
        options.acceptsStatus ? options.acceptsStatus(response.status) : isSuccess(response.status);
    if (!answered) {
        throw TransportFailure(TransportFailure::Kind::badResponse, request, std::move(response),
                               reply->get()->error());
    }
    co_return response;
}

QNetworkReply* HttpClient::_start(const QNetworkRequest& networkRequest, const HttpRequest& request)
{
    if (request.file) {
        return sendFileBody(_network, networkRequest, request);
    }
    // A GET that carries a body cannot go through get() and takes the custom request below.
    if (request.method == "GET" && !request.body) {
        return _network.get(networkRequest);
    }
    const QByteArray payload =
        request.body ? QByteArray::fromStdString(request.body->dump()) : QByteArray();
    return _network.sendCustomRequest(networkRequest, request.method, payload);
}

QUrl HttpClient::_urlFor(const QString& path) const
{
    if (path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"))) {
        return QUrl(path);
    }
    return QUrl(_baseUrl + path);
}

Timeouts HttpClient::_timeoutsFor(const RequestOptions& options) const
{
    // value_or keeps an explicit zero, so a request can switch off one time-out while the others
    // keep the client's values.
    return Timeouts{options.connectTimeout.value_or(_timeouts.connect),
                    options.sendTimeout.value_or(_timeouts.send),
                    options.receiveTimeout.value_or(_timeouts.receive)};
}

ResponseLimits HttpClient::_limitsFor(const HttpRequest& request) const
{
    // A stream is read piece by piece for as long as it lasts, and an upload
    // of a long recording may rightly take a while: both keep their idle
    // time-outs only.
    if (request.options.responseType == ResponseType::stream || request.file) {
        // The request's own deadline and maxBodyBytes are ignored in this case too.
        return ResponseLimits{std::chrono::milliseconds::zero(), 0};
    }
    return ResponseLimits{request.options.deadline.value_or(_limits.deadline),
                          request.options.maxBodyBytes.value_or(_limits.maxBodyBytes)};
}

} // namespace ketravo
