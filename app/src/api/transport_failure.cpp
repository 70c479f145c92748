/*
 * Composes a failure's message once, at construction, and sorts Qt's network errors into failure
 * kinds. The kind and the raw error are kept side by side and can say different things:
 * failureKindOf() makes UnknownNetworkError an unknown failure, while isSocketError() goes by the
 * error's number and still answers true for it.
 */
#include "api/transport_failure.h"

namespace ketravo {

TransportFailure::TransportFailure(Kind kind, HttpRequest request,
                                   std::optional<HttpResponse> response,
                                   QNetworkReply::NetworkError networkError, QString detail)
    : _kind(kind)
    , _request(std::move(request))
    , _response(std::move(response))
    , _networkError(networkError)
{
    // Reads _request, as the parameter has been moved from. A full text looks like "bad response
    // on GET /notes (status 500): detail"; the last two pieces appear only when there is a
    // response or a detail.
    QString text = kindName(kind) + QStringLiteral(" on ") + QString::fromLatin1(_request.method) +
                   QLatin1Char(' ') + _request.path;
    if (_response) {
        text += QStringLiteral(" (status %1)").arg(_response->status);
    }
    if (!detail.isEmpty()) {
        text += QStringLiteral(": ") + detail;
    }
    // Kept as a member because what() hands out a bare pointer into it.
    _what = text.toStdString();
}

// NoError is 0, so a failure built without a network error answers false.
bool TransportFailure::isSocketError() const
{
    // Qt numbers the connection-level errors (refused, closed, host not found,
    // time-out, TLS, proxy …) from 1 to 99; protocol and content errors follow.
    return _networkError >= QNetworkReply::ConnectionRefusedError &&
           _networkError <= QNetworkReply::UnknownNetworkError;
}

QString kindName(TransportFailure::Kind kind)
{
    switch (kind) {
    case TransportFailure::Kind::connectionTimeout:
        return QStringLiteral("connection time-out");
    case TransportFailure::Kind::sendTimeout:
        return QStringLiteral("send time-out");
    case TransportFailure::Kind::receiveTimeout:
        return QStringLiteral("receive time-out");
    case TransportFailure::Kind::deadlineExceeded:
        return QStringLiteral("deadline exceeded");
    case TransportFailure::Kind::bodyTooLarge:
        return QStringLiteral("response too large");
    case TransportFailure::Kind::badCertificate:
        return QStringLiteral("bad certificate");
    case TransportFailure::Kind::badResponse:
        return QStringLiteral("bad response");
    case TransportFailure::Kind::cancelled:
        return QStringLiteral("cancelled");
    case TransportFailure::Kind::connectionError:
        return QStringLiteral("connection error");
    case TransportFailure::Kind::unknown:
        break;
    }
    return QStringLiteral("unknown failure");
}

TransportFailure::Kind failureKindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return TransportFailure::Kind::connectionError;
    case QNetworkReply::SslHandshakeFailedError:
        return TransportFailure::Kind::badCertificate;
    case QNetworkReply::OperationCanceledError:
        // Every abort() of a reply gives this error, also one after a time-out or an oversized
        // body; TransferMonitor::abortReason() tells them apart.
        return TransportFailure::Kind::cancelled;
    default:
        return TransportFailure::Kind::unknown;
    }
}

} // namespace ketravo
