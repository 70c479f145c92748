/*
 * Sends one file as a request body, either raw or as the single part of a multipart form. Both
 * ways open the file, wrap the sending in a start function and hand that to transfer(), which
 * calls it on its own network manager, waits for the monitor to settle and returns a 2xx answer.
 * An unreadable file, an abort by the monitor, a missing HTTP status and a status outside 200 to
 * 299 are each thrown as a TransportFailure.
 */
#include "notes/file_upload.h"

#include "api/reply_handle.h"
#include "api/transfer_monitor.h"
#include "api/transport_failure.h"
#include "core/next_emission.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <functional>
#include <memory>

namespace ketravo {

namespace {

using StartReply = std::function<QNetworkReply*(QNetworkAccessManager&, const QNetworkRequest&)>;

std::unique_ptr<QFile> openedFile(const QString& filePath, const HttpRequest& request)
{
    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        throw TransportFailure(
            TransportFailure::Kind::unknown, request, std::nullopt, QNetworkReply::NoError,
            QStringLiteral("cannot read %1: %2").arg(filePath, file->errorString()));
    }
    return file;
}

// Escapes what would end the quoted file name of a Content-Disposition header.
QByteArray quotedFileName(const QString& fileName)
{
    QByteArray name = fileName.toUtf8();
    // A file named a"b.m4a is sent as "a%22b.m4a"; line breaks are removed because they would
    // split the header.
    name.replace('\\', "%5C").replace('"', "%22").replace('\r', "").replace('\n', "");
    return '"' + name + '"';
}

// One exchange on a network manager that lives only for it.
QCoro::Task<HttpResponse> transfer(HttpRequest request, Timeouts timeouts, StartReply start)
{
    // Declared before the reply handle, so it is destroyed after it.
    QNetworkAccessManager network;
    QNetworkRequest networkRequest{QUrl(request.path)};
    networkRequest.setRawHeader("Accept", "application/json");
    // Set after the default Accept, so a caller's own Accept header replaces it.
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    ReplyHandle reply(start(network, networkRequest));
    auto* monitor = new TransferMonitor(reply.get(), timeouts, false, nullptr);
    // The reply owns the monitor from here on and deletes it with itself.
    monitor->setParent(reply.get());

    co_await nextEmission(monitor, &TransferMonitor::settled);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Checked before the status, since a reply aborted midway may already have one.
    if (monitor->abortReason()) {
        throw TransportFailure(*monitor->abortReason(), request, std::nullopt, reply->error());
    }
    // Without an HTTP response the attribute is invalid and reads as 0.
    if (status <= 0) {
        throw TransportFailure(failureKindOf(reply->error()), request, std::nullopt, reply->error(),
                               reply->errorString());
    }
    HttpResponse response;
    response.status = status;
    response.headers = reply->rawHeaderPairs();
    response.body = ResponseBody::decode(reply->readAll(), reply->rawHeader("Content-Type"));
    // The decoded body travels with the failure, so a caller can still read what the server
    // answered.
    if (status < 200 || status > 299) {
        throw TransportFailure(TransportFailure::Kind::badResponse, request, std::move(response),
                               reply->error());
    }
    co_return response;
}

} // namespace

QCoro::Task<HttpResponse> FileUpload::sendRaw(HttpRequest request, QString filePath,
                                              QByteArray contentType, Timeouts timeouts)
{
    // Shared because std::function needs a copyable callable; the copy in start keeps the file
    // open until transfer() ends.
    std::shared_ptr<QFile> file = openedFile(filePath, request);
    request.setHeader("Content-Type", contentType);
    request.setHeader("Content-Length", QByteArray::number(file->size()));
    // Copied because request is moved away before start runs.
    const QByteArray method = request.method;
    StartReply start = [file, method](QNetworkAccessManager& network,
                                      const QNetworkRequest& networkRequest) {
        return network.sendCustomRequest(networkRequest, method, file.get());
    };
    co_return co_await transfer(std::move(request), timeouts, std::move(start));
}

QCoro::Task<HttpResponse> FileUpload::sendMultipart(HttpRequest request, QString filePath,
                                                    QByteArray partName, Timeouts timeouts)
{
    std::unique_ptr<QFile> file = openedFile(filePath, request);
    auto form = std::make_shared<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    QHttpPart part;
    const QString fileName = fileNameOf(filePath);
    part.setRawHeader("Content-Disposition",
                      "form-data; name=\"" + partName + "\"; filename=" + quotedFileName(fileName));
    part.setRawHeader("Content-Type", mimeTypeOf(fileName));
    part.setBodyDevice(file.get());
    // The part does not own its device, so the file becomes a child of the form and lives as long
    // as it.
    file.release()->setParent(form.get());
    form->append(part);
    const QByteArray method = request.method;
    StartReply start = [form, method](QNetworkAccessManager& network,
                                      const QNetworkRequest& networkRequest) {
        // Qt adds the multipart Content-Type with its boundary unless the request already sets
        // one.
        return network.sendCustomRequest(networkRequest, method, form.get());
    };
    co_return co_await transfer(std::move(request), timeouts, std::move(start));
}

QByteArray FileUpload::mimeTypeOf(const QString& fileName)
{
    // Only the extension decides; the contents of the file are not read.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.isDefault() ? QByteArrayLiteral("application/octet-stream") : type.name().toUtf8();
}

QString FileUpload::fileNameOf(const QString& filePath)
{
    // Without a slash lastIndexOf() gives -1 and the whole path is kept; for "/tmp/a.m4a" it gives
    // 4, so the name starts at 5 and is "a.m4a".
    return filePath.mid(filePath.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace ketravo
