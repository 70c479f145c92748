#pragma once
// One timed segment of a note's transcript, as the server sends it and as the
// note row stores it (a JSON array of these objects): start and end offsets in
// whole milliseconds from the start of the recording, the text, and the
// speaker label when the transcription told speakers apart.

#include <QString>
#include <QtGlobal>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace ketravo {

class MalformedTranscriptCue : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TranscriptCue
{
    qint64 s = 0;
    qint64 e = 0;
    QString t;
    std::optional<QString> spk;

    // Requires an object with `s` and `e` (any JSON number, truncated to whole
    // milliseconds) and `t` (text); `spk` is optional text, null counting as
    // absent. Throws MalformedTranscriptCue on a missing key or a wrong JSON type.
    static TranscriptCue fromJson(const nlohmann::ordered_json& json);
    // {"s", "e", "t"} in that order, then "spk" only when a speaker is present.
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const TranscriptCue&, const TranscriptCue&) = default;
};

size_t qHash(const TranscriptCue& cue, size_t seed = 0) noexcept;

} // namespace ketravo
