#pragma once
// What goes into the HTTP client and what comes out of it: a request relative
// to the client's base URL with a JSON or file body and per-request option
// overrides (time-outs, body handling, cancellation, redirects and which
// statuses are answers), and a response with its status, headers and decoded
// body (or an open stream).

#include "api/cancel_token.h"
#include "api/response_body.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ketravo {

class HttpStream;

enum class ResponseType
{
    json,   // JSON bodies decoded (by content type), anything else as text
    text,   // always text
    stream, // the body is read piece by piece from HttpResponse::stream
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

// A time-out of zero means no limit.
struct Timeouts
{
    std::chrono::milliseconds connect;
    std::chrono::milliseconds send;
    std::chrono::milliseconds receive;
};

// Bounds of an answer that is read whole (not a stream, not a file upload):
// however slowly its bytes drip in, the whole exchange ends by the deadline,
// and a body past the size cap is not read on. Zero means no limit.
struct ResponseLimits
{
    std::chrono::milliseconds deadline;
    qint64 maxBodyBytes;
};

struct RequestOptions
{
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> sendTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    // Overrides of the client's ResponseLimits.
    std::optional<std::chrono::milliseconds> deadline;
    std::optional<qint64> maxBodyBytes;
    ResponseType responseType = ResponseType::json;
    std::shared_ptr<CancelToken> cancelToken;
    // When false a 3xx answer comes back as it is, so no header of the request
    // (the bearer token above all) travels on to the address it names.
    bool followRedirects = true;
    // Which statuses count as answers; any other fails with a TransportFailure.
    // Unset means 200–299.
    std::function<bool(int status)> acceptsStatus;
};

// A body read from a file on disk each time the request goes out, so a retry
// (after a token refresh, say) sends the whole file again. Streamed, never
// loaded whole.
struct FileBody
{
    QString path;
    // Empty: the file's raw bytes, typed by contentType. Otherwise a
    // "multipart/form-data" form whose one part has this name and is typed by
    // the file's extension.
    QByteArray partName;
    QByteArray contentType;
};

struct HttpRequest
{
    QByteArray method = "GET";
    // Relative to the base URL ("/api/v1/tasks?limit=5"), or an absolute URL.
    QString path;
    Headers headers;
    std::optional<Json> body;
    RequestOptions options;
    // Sent instead of the JSON body when set.
    std::optional<FileBody> file;

    // Header names compare case-insensitively.
    std::optional<QByteArray> header(const QByteArray& name) const;
    void setHeader(const QByteArray& name, const QByteArray& value);
};

struct HttpResponse
{
    int status = 0;
    Headers headers;
    ResponseBody body;
    // Set only for ResponseType::stream answers with a 2xx status.
    std::shared_ptr<HttpStream> stream;
};

} // namespace ketravo
