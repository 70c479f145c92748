#pragma once
// Starts a request whose body comes from a file (FileBody): opens the file,
// sets the body headers and hands the stream to the network manager. The
// file and the form live as long as the reply. Also the two helpers uploads
// name their parts with.

#include "api/http_types.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace ketravo {

// Throws TransportFailure when the file cannot be read.
QNetworkReply* sendFileBody(QNetworkAccessManager& network, QNetworkRequest networkRequest,
                            const HttpRequest& request);

// The MIME type of the file name's extension; "application/octet-stream" when unknown.
QByteArray mimeTypeOf(const QString& fileName);
// The last segment of the path, after the final "/".
QString fileNameOf(const QString& filePath);

} // namespace ketravo
