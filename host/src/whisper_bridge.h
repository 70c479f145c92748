#pragma once
// The host's end of "kt.whisper". There is no on-device transcription on this
// host: "transcribe" answers an empty text at once, in the language the caller
// named ("en" when it named none), and never reads the audio file. The app
// treats the empty text as an empty draft transcript.

#include <QVariant>
#include <ketravo/runtime/binary_messenger.h>

namespace ketravo::host {

// The reply to "transcribe" for the given call arguments.
QVariantMap transcriptionReply(const QVariant& arguments);

void installWhisperBridge(runtime::MessengerEnd& messenger);

} // namespace ketravo::host
