#pragma once
// A failed HTTP exchange as the client reports it: what kind of failure, the
// request it belongs to, and the response when one arrived (a status the
// request does not accept, by default any outside 200–299).
// ApiException::fromTransport turns it into the app's error.

#include "api/http_types.h"

#include <QNetworkReply>
#include <exception>
#include <string>

namespace ketravo {

class TransportFailure : public std::exception
{
public:
    enum class Kind
    {
        connectionTimeout,
        sendTimeout,
        receiveTimeout,
        deadlineExceeded, // the whole exchange took longer than its deadline
        bodyTooLarge,     // the answer's body was over the size cap
        badCertificate,
        badResponse, // an answer with a status the request does not accept
        cancelled,
        connectionError,
        unknown,
    };

    TransportFailure(Kind kind, HttpRequest request, std::optional<HttpResponse> response = {},
                     QNetworkReply::NetworkError networkError = QNetworkReply::NoError,
                     QString detail = {});

    Kind kind() const { return _kind; }
    const HttpRequest& request() const { return _request; }
    const std::optional<HttpResponse>& response() const { return _response; }
    QNetworkReply::NetworkError networkError() const { return _networkError; }
    // True for errors of the socket layer (Qt's connection-level error range).
    bool isSocketError() const;
    const char* what() const noexcept override { return _what.c_str(); }

private:
    Kind _kind;
    HttpRequest _request;
    std::optional<HttpResponse> _response;
    QNetworkReply::NetworkError _networkError;
    std::string _what;
};

QString kindName(TransportFailure::Kind kind);
// The kind of failure a reply's network error stands for.
TransportFailure::Kind failureKindOf(QNetworkReply::NetworkError error);

} // namespace ketravo
