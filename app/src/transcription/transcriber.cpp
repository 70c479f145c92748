/*
 * Answers with a default result without suspending, whatever path it gets.
 */
#include "transcription/transcriber.h"

namespace ketravo {

QCoro::Task<TranscriptionResult> LocalWhisperTranscriber::transcribe(QString)
{
    co_return TranscriptionResult{};
}

} // namespace ketravo
