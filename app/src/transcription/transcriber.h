#pragma once
// Turns an audio file into text. TranscriptionResult is the text with its language code
// when known. No transcriber here gives timed segments; those come from the server's
// processing of an uploaded note.

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace ketravo {

struct TranscriptionResult
{
    QString text;
    std::optional<QString> language;

    friend bool operator==(const TranscriptionResult&, const TranscriptionResult&) = default;
};

class Transcriber
{
public:
    virtual ~Transcriber() = default;

    // `path` is the absolute path of an audio file.
    virtual QCoro::Task<TranscriptionResult> transcribe(QString path) = 0;
};

// The on-device fallback: an empty text and no language, without reading the file.
class LocalWhisperTranscriber final : public Transcriber
{
public:
    QCoro::Task<TranscriptionResult> transcribe(QString path) override;
};

} // namespace ketravo
