/*
 * Turns one transcript cue into JSON and back, and hashes it. TranscriptCue::fromJson reads both
 * offsets through milliseconds(), which looks its key up with requiredKey(), so a missing key, a
 * wrong type and an offset that does not fit qint64 all end in MalformedTranscriptCue. The first
 * fault met ends the reading, and its message names the key. What toJson writes, fromJson reads
 * back as an equal cue.
 */
#include "transcript_cue.h"

#include <QHashFunctions>
#include <cmath>
#include <limits>
#include <string>

namespace ketravo {

namespace {

const nlohmann::ordered_json& requiredKey(const nlohmann::ordered_json& json, const char* key)
{
    const auto found = json.find(key);
    if (found == json.end()) {
        throw MalformedTranscriptCue(std::string("Transcript cue without \"") + key + "\".");
    }
    // The reference points into the caller's JSON, so it is good only while that object lives
    // unchanged.
    return *found;
}

qint64 milliseconds(const nlohmann::ordered_json& json, const char* key)
{
    const nlohmann::ordered_json& value = requiredKey(json, key);
    if (value.is_number_integer()) {
        // is_number_integer() holds for unsigned values too, and get<qint64>() does not check the
        // range: without this test 9223372036854775808 would come out negative.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            throw MalformedTranscriptCue(std::string("Transcript cue \"") + key +
                                         "\" is out of range.");
        }
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        const double truncated = std::trunc(value.get<double>());
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        constexpr double limit = 9223372036854775808.0;
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
        // Truncation goes toward zero: 1999.9 gives 1999.
        if (!(truncated >= -limit && truncated < limit)) {
            throw MalformedTranscriptCue(std::string("Transcript cue \"") + key +
                                         "\" is out of range.");
        }
        return static_cast<qint64>(truncated);
    }
    throw MalformedTranscriptCue(std::string("Transcript cue \"") + key + "\" is not a number.");
}

} // namespace

TranscriptCue TranscriptCue::fromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object()) {
        throw MalformedTranscriptCue("Transcript cue is not a JSON object.");
    }
    TranscriptCue cue;
    cue.s = milliseconds(json, "s");
    cue.e = milliseconds(json, "e");
    const nlohmann::ordered_json& text = requiredKey(json, "t");
    if (!text.is_string()) {
        throw MalformedTranscriptCue("Transcript cue \"t\" is not text.");
    }
    cue.t = QString::fromStdString(text.get<std::string>());
    const auto speaker = json.find("spk");
    if (speaker != json.end() && !speaker->is_null()) {
        if (!speaker->is_string()) {
            throw MalformedTranscriptCue("Transcript cue \"spk\" is not text.");
        }
        cue.spk = QString::fromStdString(speaker->get<std::string>());
    }
    return cue;
}

nlohmann::ordered_json TranscriptCue::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["s"] = s;
    json["e"] = e;
    json["t"] = t.toStdString();
    if (spk) {
        json["spk"] = spk->toStdString();
    }
    return json;
}

size_t qHash(const TranscriptCue& cue, size_t seed) noexcept
{
    // An absent speaker and an empty one compare unequal but both hash as an empty string here, so
    // has_value() is mixed in to tell them apart.
    return qHashMulti(seed, cue.s, cue.e, cue.t, cue.spk.has_value(), cue.spk.value_or(QString()));
}

} // namespace ketravo
