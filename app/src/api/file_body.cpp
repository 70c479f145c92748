/*
 * Sends a file either as the raw request body or, when a part name is set, as one part of a
 * multipart form. Both paths open the file first, so an unreadable one fails before anything is
 * sent. Ownership then moves to the reply, because the network manager reads the device after
 * these functions return.
 */
#include "api/file_body.h"

#include "api/transport_failure.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <memory>

namespace ketravo {

namespace {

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
    // For example, a"b\c.png becomes "a%22b%5Cc.png". Line breaks are removed because they would
    // end the header line.
    name.replace('\\', "%5C").replace('"', "%22").replace('\r', "").replace('\n', "");
    return '"' + name + '"';
}

QNetworkReply* sendMultipart(QNetworkAccessManager& network, const QNetworkRequest& networkRequest,
                             const HttpRequest& request, std::unique_ptr<QFile> file)
{
    const FileBody& body = *request.file;
    auto form = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    QHttpPart part;
    const QString fileName = fileNameOf(body.path);
    part.setRawHeader("Content-Disposition", "form-data; name=\"" + body.partName +
                                                 "\"; filename=" + quotedFileName(fileName));
    part.setRawHeader("Content-Type", mimeTypeOf(fileName));
    part.setBodyDevice(file.get());
    // The part only points at the device, so the form takes ownership of the file.
    file.release()->setParent(form.get());
    form->append(part);
    QNetworkReply* reply = network.sendCustomRequest(networkRequest, request.method, form.get());
    // The form, and the file with it, now lives until the reply is deleted.
    form.release()->setParent(reply);
    return reply;
}

} // namespace

QNetworkReply* sendFileBody(QNetworkAccessManager& network, QNetworkRequest networkRequest,
                            const HttpRequest& request)
{
    // The request must have its file set; it is dereferenced without a check.
    std::unique_ptr<QFile> file = openedFile(request.file->path, request);
    if (!request.file->partName.isEmpty()) {
        return sendMultipart(network, networkRequest, request, std::move(file));
    }
    networkRequest.setRawHeader("Content-Type", request.file->contentType);
    networkRequest.setRawHeader("Content-Length", QByteArray::number(file->size()));
    QNetworkReply* reply = network.sendCustomRequest(networkRequest, request.method, file.get());
    file.release()->setParent(reply);
    return reply;
}

QByteArray mimeTypeOf(const QString& fileName)
{
    // Only the extension is matched, so the file need not exist and its content is not read.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.isDefault() ? QByteArrayLiteral("application/octet-stream") : type.name().toUtf8();
}

QString fileNameOf(const QString& filePath)
{
    // Without a slash, lastIndexOf gives -1 and the whole string is returned; a path ending in "/"
    // gives an empty name.
    return filePath.mid(filePath.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace ketravo
