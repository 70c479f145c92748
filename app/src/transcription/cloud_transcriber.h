#pragma once
// Transcribes in the cloud through the server's stateless transcription endpoint. Its
// failures (ApiException) reach the caller; the provider of the answer is not kept.

#include "notes/notes_api.h"
#include "transcription/transcriber.h"

namespace ketravo {

class CloudTranscriber final : public Transcriber
{
public:
    // The API outlives the transcriber.
    explicit CloudTranscriber(NotesApi& api);

    QCoro::Task<TranscriptionResult> transcribe(QString path) override;

private:
    NotesApi& _api;
};

} // namespace ketravo
