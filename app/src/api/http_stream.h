#pragma once
// The body of a ResponseType::stream answer, read piece by piece as it
// arrives (the event stream uses it). The receive time-out applies between
// pieces. Destroying the stream abandons the transfer; cancel it through the
// request's CancelToken while a read is pending.

#include "api/http_types.h"
#include "api/reply_handle.h"
#include "api/transfer_monitor.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace ketravo {

class HttpStream
{
public:
    HttpStream(std::unique_ptr<ReplyHandle> reply, TransferMonitor* monitor, HttpRequest request);

    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    // The next piece of the body, or nothing at its end; throws TransportFailure
    // when the transfer fails or times out part-way.
    QCoro::Task<std::optional<QByteArray>> next();

private:
    std::unique_ptr<ReplyHandle> _reply;
    TransferMonitor* _monitor;
    HttpRequest _request;
};

} // namespace ketravo
