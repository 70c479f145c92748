#pragma once
// The notes endpoints of the workspace server: NotesApi is what the notes
// repository and the cloud transcriber call, HttpNotesApi its implementation
// over ApiClient's authenticated client. Every failure reaches the caller as
// ApiException, except a malformed answer, which fails with the reader's
// MalformedNoteJson or MalformedTranscriptCue unchanged.
//
// uploadAudio has two transports. Without processing the file goes straight
// to the server as a multipart form. With processing it goes through object
// storage: presign, a PUT of the file to the presigned URL, attach; when that
// path is unavailable (the code "presign_unavailable" or a 404 from the
// presign endpoint or the storage PUT) it falls back to the multipart form.

#include "api/api_client.h"
#include "api/guarded_api.h"
#include "notes/notes_records.h"
#include "notes/voice_note.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace ketravo {

class NotesApi
{
public:
    virtual ~NotesApi() = default;

    // One page of at most 100 notes, from offset.
    virtual QCoro::Task<VoiceNotePage> list(int offset = 0) = 0;
    virtual QCoro::Task<VoiceNote> getDetail(QString uid) = 0;
    virtual QCoro::Task<VoiceNote> create(VoiceNoteCreate note) = 0;
    virtual QCoro::Task<VoiceNote> update(QString uid, VoiceNoteUpdate changes) = 0;
    virtual QCoro::Task<void> deleteNote(QString uid) = 0;
    // Transcribes and summarises audio already on the server.
    virtual QCoro::Task<VoiceNote> process(QString uid) = 0;
    // The note in its new state when the server said it, else none.
    virtual QCoro::Task<std::optional<VoiceNote>> uploadAudio(QString uid, QString filePath,
                                                              bool process) = 0;
    // A transcription that creates no note.
    virtual QCoro::Task<TranscribeResponse> transcribe(QString filePath) = 0;
    virtual QCoro::Task<QList<NotebookDto>> listNotebooks() = 0;
    virtual QCoro::Task<NotebookDto> createNotebook(std::optional<QString> color, QString name) = 0;
    virtual QCoro::Task<NotebookDto> updateNotebook(QString uid, QString name) = 0;
};

class HttpNotesApi : public NotesApi, private GuardedApi
{
public:
    static constexpr int pageSize = 100;

    // The client outlives the API.
    explicit HttpNotesApi(ApiClient& client);

    QCoro::Task<VoiceNotePage> list(int offset = 0) override;
    QCoro::Task<VoiceNote> getDetail(QString uid) override;
    QCoro::Task<VoiceNote> create(VoiceNoteCreate note) override;
    QCoro::Task<VoiceNote> update(QString uid, VoiceNoteUpdate changes) override;
    QCoro::Task<void> deleteNote(QString uid) override;
    QCoro::Task<VoiceNote> process(QString uid) override;
    QCoro::Task<std::optional<VoiceNote>> uploadAudio(QString uid, QString filePath,
                                                      bool process) override;
    QCoro::Task<TranscribeResponse> transcribe(QString filePath) override;
    QCoro::Task<QList<NotebookDto>> listNotebooks() override;
    QCoro::Task<NotebookDto> createNotebook(std::optional<QString> color, QString name) override;
    QCoro::Task<NotebookDto> updateNotebook(QString uid, QString name) override;

private:
    QCoro::Task<std::optional<VoiceNote>> _uploadMultipart(QString uid, QString filePath,
                                                           bool process);
    QCoro::Task<std::optional<VoiceNote>> _uploadViaPresign(QString uid, QString filePath);
    // A multipart POST on the authenticated client with the file as the part "audio".
    QCoro::Task<HttpResponse> _postFile(QString path, QString filePath, Timeouts timeouts);
    QCoro::Task<VoiceNote> _noteFrom(Request request);
    QCoro::Task<NotebookDto> _notebookFrom(Request request);

    ApiClient& _client;
};

} // namespace ketravo
