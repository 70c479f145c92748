#pragma once
// Sends one request whose body comes from a file on disk, for the audio
// uploads the JSON-only HttpClient cannot carry: either the file's raw bytes
// (the PUT to a presigned storage URL, streamed, never loaded whole) or a
// multipart form with the file as its one part. Each call runs on a network
// manager of its own that lives only as long as the request, with no base URL
// and no interceptor: the caller sets every header, so nothing it did not ask
// for (such as a bearer token) goes out. Answers are handled as HttpClient
// handles them: a status outside 200–299 throws TransportFailure with the
// response, JSON bodies are decoded.

#include "api/http_types.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace ketravo {

class FileUpload
{
public:
    // The request's path must be an absolute URL; its body is ignored.
    // Throws TransportFailure.
    static QCoro::Task<HttpResponse> sendRaw(HttpRequest request, QString filePath,
                                             QByteArray contentType, Timeouts timeouts);
    // A "multipart/form-data" body with one part, partName: the file's bytes,
    // named by the file name and typed by its extension.
    static QCoro::Task<HttpResponse> sendMultipart(HttpRequest request, QString filePath,
                                                   QByteArray partName, Timeouts timeouts);

    // The MIME type of the file name's extension; "application/octet-stream" when unknown.
    static QByteArray mimeTypeOf(const QString& fileName);
    // The last segment of the path, after the final "/".
    static QString fileNameOf(const QString& filePath);
};

} // namespace ketravo
