/*
 * Reads stored cues, groups them into speaker turns, formats their offsets and picks the way a
 * transcript is shown. The functions share no state and report nothing: unreadable cues come back
 * as an empty list, which transcriptRenderMode answers with a flat transcript.
 */
#include "transcript_cues.h"

namespace ketravo {

std::vector<TranscriptCue> decodeCuesJson(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    const std::string utf8 = text.toStdString();
    // With exceptions off, a parse failure yields a discarded value, which is not an array and so
    // ends in the return below.
    const auto json = nlohmann::ordered_json::parse(utf8, nullptr, false);
    if (!json.is_array()) {
        return {};
    }
    std::vector<TranscriptCue> cues;
    try {
        for (const auto& element : json) {
            if (element.is_object()) {
                cues.push_back(TranscriptCue::fromJson(element));
            }
        }
    } catch (const MalformedTranscriptCue&) {
        // Cues already collected are dropped as well, so a transcript is never shown with a gap.
        return {};
    }
    return cues;
}

std::vector<SpeakerTurn> groupBySpeaker(const std::vector<TranscriptCue>& cues)
{
    std::vector<SpeakerTurn> turns;
    for (const TranscriptCue& cue : cues) {
        // The empty test must come first, since back() needs an element.
        if (turns.empty() || turns.back().speaker != cue.spk) {
            turns.push_back({cue.spk, {}});
        }
        turns.back().cues.push_back(cue);
    }
    return turns;
}

QString formatCueOffset(qint64 ms)
{
    // For example, 3725999 ms drops to 3725 s and gives "1:02:05"; 65000 ms gives "1:05".
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    const qint64 secs = seconds % 60;
    if (hours == 0) {
        return QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}

TranscriptRenderMode transcriptRenderMode(bool audioRetentionEnabled,
                                          const std::vector<TranscriptCue>& cues,
                                          bool transcriptCuesPlayable)
{
    // Tested before the cues, so without retention even a note with playable cues is shown flat.
    if (!audioRetentionEnabled) {
        return TranscriptRenderMode::flatNoPlaybackUi;
    }
    if (cues.empty()) {
        return TranscriptRenderMode::flatNoCues;
    }
    return transcriptCuesPlayable ? TranscriptRenderMode::playable
                                  : TranscriptRenderMode::cuesWithoutAudio;
}

} // namespace ketravo
