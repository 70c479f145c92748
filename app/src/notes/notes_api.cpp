/*
 * Sends the notes, voice-note and notebook requests and turns the answers into records. A call
 * builds its path and body, wraps the sending in a Request closure and awaits it through _guard;
 * only then is the envelope unwrapped and the data read. Nothing is remembered between calls, and
 * the client reference is the only state they share. Audio takes a longer way, since one upload
 * may need three requests in a fixed order, one of them to a host outside the API.
 */
#include "notes/notes_api.h"

#include "api/api_envelope.h"
#include "api/api_error.h"
#include "api/file_body.h"
#include "api/http_client.h"
#include "notes/notes_log.h"

#include <QDebug>
#include <QFileInfo>
#include <QUrl>

namespace ketravo {

namespace {

using namespace std::chrono_literals;

// Goes out three times on the presigned route, in the presign request, on the storage PUT and in
// the attach request, so that the three agree. The multipart form leaves the type unset.
constexpr const char* audioContentType = "audio/mp4";
// Applies only to a multipart upload that asks for processing; other multipart posts keep the
// default receive limit.
constexpr std::chrono::milliseconds processedUploadReceiveTimeout = 180s;
// The connect limit is shared with the API client, while the other two hold for the storage PUT
// alone.
constexpr Timeouts storageTimeouts{ApiClient::defaultTimeouts.connect, 300s, 120s};

// Percent-encoding keeps the uid a single path segment: "a/b" becomes "a%2Fb" instead of adding a
// level to the path.
QString notePath(const QString& uid)
{
    return QStringLiteral("/api/v1/user-notes/") + QString::fromUtf8(QUrl::toPercentEncoding(uid));
}

QString voiceNotePath(const QString& uid)
{
    return QStringLiteral("/api/v1/voice-notes/") + QString::fromUtf8(QUrl::toPercentEncoding(uid));
}

// The note of an upload answer: none when the answer has no usable data object
// or no uid; a data object with a uid that is not a note still fails.
std::optional<VoiceNote> uploadedNote(const HttpResponse& response)
{
    Json data;
    try {
        data = ApiEnvelope::dataMap(response);
    } catch (const ApiException&) {
        return std::nullopt;
    }
    const auto uid = data.find("uid");
    if (uid == data.end() || uid->is_null()) {
        return std::nullopt;
    }
    return VoiceNote::fromJson(data);
}

// Absent, null and non-text members all read as nothing, so the conversion at the end is reached
// only for a string and cannot fail on the type.
std::optional<std::string> textMember(const Json& data, const char* key)
{
    const auto found = data.find(key);
    if (found == data.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// The PUT to a presigned storage URL runs on a manager of its own with no
// interceptor, so no bearer token can reach the storage host.
QCoro::Task<HttpResponse> sendToStorage(HttpRequest request)
{
    // Both objects live in this coroutine's frame and so last until the answer has arrived.
    // Returning the task of send without awaiting it would destroy them while the request is still
    // running.
    QNetworkAccessManager network;
    HttpClient storage(network, QString(), storageTimeouts);
    co_return co_await storage.send(std::move(request));
}

// The status is optional, and an absent one is never equal to 404, so an error without a status
// counts only through its code.
bool presignUnavailable(const ApiException& error)
{
    return error.code() == QLatin1String("presign_unavailable") || error.status() == 404;
}

} // namespace

HttpNotesApi::HttpNotesApi(ApiClient& client)
    : _client(client)
{}

// The offset counts notes, not pages: with 100 notes to a page, the third page is asked for as
// limit=100&offset=200.
QCoro::Task<VoiceNotePage> HttpNotesApi::list(int offset)
{
    const QString path =
        QStringLiteral("/api/v1/user-notes?limit=%1&offset=%2").arg(pageSize).arg(offset);
    HttpClient& http = _client.authenticated();
    // The capture of http refers to the client that authenticated() returned, not to a local
    // variable, so it outlasts this function's frame. The path is copied for the same reason.
    const Request request = [&http, path] { return http.get(path); };
    const HttpResponse response = co_await _guard(request);
    co_return VoiceNotePage::fromJson(ApiEnvelope::dataMap(response));
}

QCoro::Task<VoiceNote> HttpNotesApi::getDetail(QString uid)
{
    HttpClient& http = _client.authenticated();
    const QString path = notePath(uid);
    const Request request = [&http, path] { return http.get(path); };
    co_return co_await _noteFrom(request);
}

QCoro::Task<VoiceNote> HttpNotesApi::create(VoiceNoteCreate note)
{
    HttpClient& http = _client.authenticated();
    HttpRequest post{"POST", QStringLiteral("/api/v1/user-notes"), {}, note.toJson(), {}};
    // The key becomes part of the request that the closure copies, so each sending of that closure
    // carries the same key.
    if (note.idempotencyKey) {
        post.setHeader("Idempotency-Key", note.idempotencyKey->toUtf8());
    }
    const Request request = [&http, post] { return http.send(post); };
    co_return co_await _noteFrom(request);
}

QCoro::Task<VoiceNote> HttpNotesApi::update(QString uid, VoiceNoteUpdate changes)
{
    HttpClient& http = _client.authenticated();
    const QString path = notePath(uid);
    const Json body = changes.toJson();
    const Request request = [&http, path, body] { return http.patch(path, body); };
    co_return co_await _noteFrom(request);
}

QCoro::Task<void> HttpNotesApi::deleteNote(QString uid)
{
    HttpClient& http = _client.authenticated();
    const QString path = notePath(uid);
    const Request request = [&http, path] { return http.del(path); };
    co_await _guard(request);
}

QCoro::Task<VoiceNote> HttpNotesApi::process(QString uid)
{
    HttpClient& http = _client.authenticated();
    const QString path = notePath(uid) + QStringLiteral("/process");
    const Request request = [&http, path] { return http.post(path, Json::object()); };
    co_return co_await _noteFrom(request);
}

QCoro::Task<std::optional<VoiceNote>> HttpNotesApi::uploadAudio(QString uid, QString filePath,
                                                                bool process)
{
    if (!process) {
        co_return co_await _uploadMultipart(uid, filePath, false);
    }
    // The language forbids co_await inside a catch handler, so the error is kept here and the
    // fallback runs after the block.
    std::optional<ApiException> unavailable;
    try {
        co_return co_await _uploadViaPresign(uid, filePath);
    } catch (const ApiException& error) {
        // The test looks only at code and status, whichever of the three steps raised the error: a
        // 404 leads to the multipart form, a 500 is rethrown and the file is not sent a second
        // time.
        if (!presignUnavailable(error)) {
            throw;
        }
        unavailable = error;
    }
    const QString status =
        unavailable->status() ? QString::number(*unavailable->status()) : QStringLiteral("null");
    qCInfo(notesApiLog).noquote() << QStringLiteral("[NotesApi] presign upload unavailable (") +
                                         unavailable->code() + QStringLiteral("/") + status +
                                         QStringLiteral("); falling back to multipart POST /audio");
    co_return co_await _uploadMultipart(uid, filePath, true);
}

QCoro::Task<TranscribeResponse> HttpNotesApi::transcribe(QString filePath)
{
    const QString path = QStringLiteral("/api/v1/user-notes/transcribe");
    const HttpResponse response = co_await _postFile(path, filePath, ApiClient::defaultTimeouts);
    co_return TranscribeResponse::fromJson(ApiEnvelope::dataMap(response));
}

QCoro::Task<QList<NotebookDto>> HttpNotesApi::listNotebooks()
{
    HttpClient& http = _client.authenticated();
    const Request request = [&http] { return http.get(QStringLiteral("/api/v1/user-notebooks")); };
    const HttpResponse response = co_await _guard(request);
    QList<NotebookDto> notebooks;
    for (const Json& item : ApiEnvelope::dataList(response)) {
        // An item that is no object is skipped, but an object with a member of the wrong type
        // still throws and fails the whole list.
        if (item.is_object()) {
            notebooks.append(NotebookDto::fromJson(item));
        }
    }
    co_return notebooks;
}

QCoro::Task<NotebookDto> HttpNotesApi::createNotebook(std::optional<QString> color, QString name)
{
    HttpClient& http = _client.authenticated();
    Json body{{"name", name.toStdString()}};
    // Without a colour the member is left out rather than sent as null.
    if (color) {
        body["color"] = color->toStdString();
    }
    const Request request = [&http, body] {
        return http.post(QStringLiteral("/api/v1/user-notebooks"), body);
    };
    co_return co_await _notebookFrom(request);
}

QCoro::Task<NotebookDto> HttpNotesApi::updateNotebook(QString uid, QString name)
{
    HttpClient& http = _client.authenticated();
    const QString path =
        QStringLiteral("/api/v1/user-notebooks/") + QString::fromUtf8(QUrl::toPercentEncoding(uid));
    const Json body{{"name", name.toStdString()}};
    const Request request = [&http, path, body] { return http.patch(path, body); };
    co_return co_await _notebookFrom(request);
}

QCoro::Task<std::optional<VoiceNote>> HttpNotesApi::_uploadMultipart(QString uid, QString filePath,
                                                                     bool process)
{
    QString path = notePath(uid) + QStringLiteral("/audio");
    Timeouts timeouts = ApiClient::defaultTimeouts;
    if (process) {
        path += QStringLiteral("?process=true");
        timeouts.receive = processedUploadReceiveTimeout;
    }
    const HttpResponse response = co_await _postFile(path, filePath, timeouts);
    // The answer's body is not looked at without processing: that _guard did not throw is all the
    // success there is to report.
    if (!process) {
        co_return std::nullopt;
    }
    co_return uploadedNote(response);
}

// Runs three requests whose order is fixed: presign yields the URL and the key, the PUT stores the
// file at that URL, and attach names the stored object by its key. Each is awaited before the next
// is built, so a failure at one step keeps the later ones from being sent.
QCoro::Task<std::optional<VoiceNote>> HttpNotesApi::_uploadViaPresign(QString uid, QString filePath)
{
    HttpClient& http = _client.authenticated();
    // Read once, so that presign and attach state the same number even if the file changes in
    // between. QFileInfo gives 0 for a file that does not exist.
    const qint64 size = QFileInfo(filePath).size();
    const QString presignPath = voiceNotePath(uid) + QStringLiteral("/audio/presign");
    const Json presignBody{{"filename", fileNameOf(filePath).toStdString()},
                           {"content_type", audioContentType},
                           {"size_bytes", size}};
    const Request presign = [&http, presignPath, presignBody] {
        return http.post(presignPath, presignBody);
    };
    const HttpResponse presigned = co_await _guard(presign);
    const Json data = ApiEnvelope::dataMap(presigned);
    const std::optional<std::string> uploadUrl = textMember(data, "upload_url");
    const std::optional<std::string> key = textMember(data, "key");
    // An answer lacking either member is raised under the code that presignUnavailable looks for,
    // so uploadAudio goes on with the multipart form instead of failing. The 409 plays no part in
    // that test.
    if (!uploadUrl || !key) {
        throw ApiException(QStringLiteral("presign_unavailable"),
                           QStringLiteral("Presign response missing upload_url/key."), 409);
    }

    qCInfo(notesApiLog).noquote() << QStringLiteral("[NotesApi] PUT %1b → S3 (key=%2)")
                                         .arg(size)
                                         .arg(QString::fromStdString(*key));
    HttpRequest put{"PUT", QString::fromStdString(*uploadUrl), {}, std::nullopt, {}};
    // The second field, which _postFile sets to "audio", stays empty here, as the file is the body
    // of the PUT and not a part of a form.
    put.file = FileBody{filePath, {}, audioContentType};
    const Request upload = [put] { return sendToStorage(put); };
    co_await _guard(upload);

    const QString attachPath = voiceNotePath(uid) + QStringLiteral("/audio/attach");
    const Json attachBody{
        {"key", *key}, {"content_type", audioContentType}, {"size_bytes", size}, {"process", true}};
    const Request attach = [&http, attachPath, attachBody] {
        return http.post(attachPath, attachBody);
    };
    const HttpResponse attached = co_await _guard(attach);
    co_return uploadedNote(attached);
}

QCoro::Task<HttpResponse> HttpNotesApi::_postFile(QString path, QString filePath, Timeouts timeouts)
{
    HttpClient& http = _client.authenticated();
    HttpRequest post{"POST", path, {}, std::nullopt, {}};
    // Set on this request alone, so the longer receive limit of a processed upload does not touch
    // other calls on the shared client.
    post.options.connectTimeout = timeouts.connect;
    post.options.sendTimeout = timeouts.send;
    post.options.receiveTimeout = timeouts.receive;
    post.file = FileBody{filePath, "audio", {}};
    const Request upload = [&http, post] { return http.send(post); };
    co_return co_await _guard(upload);
}

QCoro::Task<VoiceNote> HttpNotesApi::_noteFrom(Request request)
{
    // Only the request runs under _guard. The parsing below is outside it, which is how a
    // malformed note keeps the reader's own exception type.
    const HttpResponse response = co_await _guard(std::move(request));
    co_return VoiceNote::fromJson(ApiEnvelope::dataMap(response));
}

QCoro::Task<NotebookDto> HttpNotesApi::_notebookFrom(Request request)
{
    const HttpResponse response = co_await _guard(std::move(request));
    co_return NotebookDto::fromJson(ApiEnvelope::dataMap(response));
}

} // namespace ketravo
