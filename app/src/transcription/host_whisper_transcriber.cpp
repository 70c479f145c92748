/*
 * Makes one channel call per transcription and turns three kinds of channel failure into the same
 * null reply that a missing answer gives, so a single check decides between the fallback and
 * unpacking the map.
 */
#include "transcription/host_whisper_transcriber.h"

#include "ketravo/runtime/channel_errors.h"

#include <QVariantMap>

namespace ketravo {

namespace {

QVariantMap transcribeArguments(const QString& path)
{
    return {{QStringLiteral("path"), path}};
}

} // namespace

HostWhisperTranscriber::HostWhisperTranscriber(runtime::MessengerEnd& messenger)
    : _channel(messenger, QStringLiteral("kt.whisper"))
{}

QCoro::Task<TranscriptionResult> HostWhisperTranscriber::transcribe(QString path)
{
    QVariant reply;
    try {
        reply =
            co_await _channel.invokeMethod(QStringLiteral("transcribe"), transcribeArguments(path));
    } catch (const runtime::MissingImplementationError&) {
        reply = QVariant();
    } catch (const runtime::NotImplementedError&) {
        reply = QVariant();
    } catch (const runtime::PlatformError&) {
        reply = QVariant();
    }
    // A catch block cannot contain co_await, so the handlers above only leave the reply null and
    // the fallback is awaited here.
    if (reply.isNull()) {
        co_return co_await LocalWhisperTranscriber().transcribe(path);
    }
    const QVariantMap answer = reply.toMap();
    TranscriptionResult result;
    result.text = answer.value(QStringLiteral("text")).toString();
    const QVariant language = answer.value(QStringLiteral("language"));
    // A missing key and a null value both leave the language unset instead of making it an empty
    // string.
    if (!language.isNull()) {
        result.language = language.toString();
    }
    co_return result;
}

} // namespace ketravo
