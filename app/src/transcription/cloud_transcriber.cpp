/*
 * Hands the path to the notes API and keeps only the transcript and the language of its answer.
 */
#include "transcription/cloud_transcriber.h"

namespace ketravo {

CloudTranscriber::CloudTranscriber(NotesApi& api)
    : _api(api)
{}

QCoro::Task<TranscriptionResult> CloudTranscriber::transcribe(QString path)
{
    const TranscribeResponse response = co_await _api.transcribe(std::move(path));
    co_return TranscriptionResult{response.transcript, response.language};
}

} // namespace ketravo
