/*
 * Hands out a streamed body by draining whatever the reply has buffered, and waits for the
 * monitor's progress signal when there is nothing to give. The loop tests the handle again after
 * each wait, because reply and monitor may both be gone by then.
 */
#include "api/http_stream.h"

#include "core/next_emission.h"

namespace ketravo {

HttpStream::HttpStream(std::unique_ptr<ReplyHandle> reply, TransferMonitor* monitor,
                       HttpRequest request)
    : _reply(std::move(reply))
    , _monitor(monitor)
    , _request(std::move(request))
{}

QCoro::Task<std::optional<QByteArray>> HttpStream::next()
{
    while (*_reply) {
        QNetworkReply* reply = _reply->get();
        // Buffered bytes come before the finished check, so data that arrived together with the
        // end, or before an error, is still delivered first.
        if (reply->bytesAvailable() > 0) {
            co_return reply->readAll();
        }
        if (reply->isFinished()) {
            if (const auto reason = _monitor->abortReason()) {
                throw TransportFailure(*reason, _request, std::nullopt, reply->error());
            }
            if (reply->error() != QNetworkReply::NoError) {
                throw TransportFailure(TransportFailure::Kind::connectionError, _request,
                                       std::nullopt, reply->error(), reply->errorString());
            }
            co_return std::nullopt;
        }
        co_await nextEmission(_monitor, &TransferMonitor::progressed);
    }
    throw TransportFailure(TransportFailure::Kind::cancelled, _request, std::nullopt,
                           QNetworkReply::OperationCanceledError);
}

} // namespace ketravo
