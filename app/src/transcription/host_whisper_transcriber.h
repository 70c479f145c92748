#pragma once
// Transcribes on the device by asking the host over the channel "kt.whisper" (method
// "transcribe" with {"path"}; the answer is a map with "text" and "language"). A host that
// does not handle the call (no handler for the channel or the method), an error reply or no
// answer gives the result of LocalWhisperTranscriber; any other failure reaches the caller.

#include "ketravo/runtime/method_channel.h"
#include "transcription/transcriber.h"

namespace ketravo {

class HostWhisperTranscriber final : public Transcriber
{
public:
    // The messenger outlives the transcriber.
    explicit HostWhisperTranscriber(runtime::MessengerEnd& messenger);

    QCoro::Task<TranscriptionResult> transcribe(QString path) override;

private:
    runtime::MethodChannel _channel;
};

} // namespace ketravo
