/*
 * Turns queued notes into finished ones on a single worker thread. enqueue() adds a job under the
 * mutex and wakes _run(), which takes jobs in order and hands each to _process(). That one pauses
 * between stages and has _step() write each change to the store and publish the stored result.
 * Request threads and the worker share the queue, guarded by the mutex, and the atomic step delay.
 * A stop request from the server or the destructor ends the worker, and jobs still queued are then
 * dropped.
 */
#include "notes_processor.h"

#include "log.h"
#include "stoppable_wait.h"

#include <algorithm>
#include <array>

namespace ketravo::devserver {

namespace {

constexpr std::array<const char*, 3> sentences{
    "Let's go over the plan for the week.",
    "I will send the draft to the team by Thursday.",
    "We agreed to review the budget before the next meeting.",
};
constexpr std::array<const char*, 3> speakers{"Speaker 1", "Speaker 2", "Speaker 1"};
constexpr double fallbackDurationSeconds = 6.0;

// The client may leave the length out, so a missing, null, zero or negative audio_duration_seconds
// gives 6 seconds, and cuesFor() has a positive length to divide.
double durationOf(const Json& fields)
{
    const auto found = fields.find("audio_duration_seconds");
    if (found != fields.end() && found->is_number() && found->get<double>() > 0) {
        return found->get<double>();
    }
    return fallbackDurationSeconds;
}

// Only an unsigned number counts; a missing or negative audio_size gives 0, with which
// madeUpSentences() keeps the sentences in their listed order.
std::uintmax_t audioBytesOf(const Json& fields)
{
    const auto found = fields.find("audio_size");
    return found != fields.end() && found->is_number_unsigned() ? found->get<std::uintmax_t>() : 0;
}

// Splits the recording evenly over the sentences, in milliseconds. The list must not be empty,
// because its size is the divisor; madeUpSentences() returns three.
Json cuesFor(const std::vector<std::string>& heard, double durationSeconds)
{
    const auto totalMs = static_cast<std::int64_t>(durationSeconds * 1000);
    const auto slice = totalMs / static_cast<std::int64_t>(heard.size());
    Json cues = Json::array();
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const auto start = slice * static_cast<std::int64_t>(i);
        // The last cue ends at totalMs, not at start + slice, to take up the remainder of the
        // division. For 10 seconds the slice is 3333 and the cues run 0 to 3333, 3333 to 6666 and
        // 6666 to 10000.
        cues.push_back(Json{{"s", start},
                            {"e", i + 1 == heard.size() ? totalMs : start + slice},
                            {"t", heard[i]},
                            {"spk", speakers[i % speakers.size()]}});
    }
    return cues;
}

} // namespace

std::vector<std::string> madeUpSentences(std::uintmax_t audioBytes)
{
    std::vector<std::string> heard;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        // The byte count picks the sentence to start with and the others follow in a circle: 4
        // bytes give 4 % 3 = 1, so the order is second, third, first.
        heard.emplace_back(sentences[(i + audioBytes) % sentences.size()]);
    }
    return heard;
}

std::string madeUpTranscript(std::uintmax_t audioBytes)
{
    std::string text;
    for (const std::string& sentence : madeUpSentences(audioBytes)) {
        text += (text.empty() ? "" : " ") + sentence;
    }
    return text;
}

// The worker starts inside the initialiser list, so what it touches (the queue, the mutex, _wake
// and the step delay) must be declared before _worker in the class.
NotesProcessor::NotesProcessor(NotesStore& store, EventHub& events, std::stop_token serverStop)
    : _store(store)
    , _events(events)
    , _worker([this](std::stop_token stop) { _run(stop); })
    , _onServerStop(serverStop, [this] { _worker.request_stop(); })
{}

NotesProcessor::~NotesProcessor()
{
    // Asking is enough here. Members are destroyed in reverse order, so the stop callback goes
    // first, then the jthread joins, and only afterwards the queue and mutex that the worker uses.
    _worker.request_stop();
}

void NotesProcessor::enqueue(std::int64_t userId, const std::string& uid)
{
    {
        const std::lock_guard lock(_mutex);
        _queue.push_back(Job{userId, uid});
    }
    // Notifying after the lock is released lets the woken worker take the mutex without waiting
    // for this thread.
    _wake.notify_one();
}

void NotesProcessor::_run(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        Job job;
        {
            std::unique_lock lock(_mutex);
            // The wait returns false only when a stop is requested while the queue is empty. With
            // jobs left it returns true even after a stop, so one more job may be taken before the
            // loop condition ends the thread.
            if (!_wake.wait(lock, stop, [this] { return !_queue.empty(); })) {
                return;
            }
            job = std::move(_queue.front());
            _queue.pop_front();
        }
        // The lock is released by now, so enqueue() does not wait for a running job. An exception
        // leaving this function would end the process, so it is logged and the next job follows;
        // the failed note keeps its last status.
        try {
            _process(job, stop);
        } catch (const std::exception& error) {
            logLine("processing note " + job.uid + " failed: " + error.what());
        }
    }
}

void NotesProcessor::_process(const Job& job, const std::stop_token& stop)
{
    // The delay is read anew for each pause, so setStepDelay() also affects a job under way, from
    // its next pause on. The three pauses of a full run add up to 4.5 seconds at the default 1500
    // ms.
    const auto pause = [&] {
        return waitUnlessStopped(stop, std::chrono::milliseconds(_stepDelay.load()));
    };
    if (!pause() || !_step(job, Json{{"recording_status", "transcribing"}}, "note.updated") ||
        !pause()) {
        return;
    }
    // Read only after the pauses, so the length, size and language are the ones the note has now,
    // and a note deleted meanwhile ends the job.
    const std::optional<StoredNote> note = _store.find(job.userId, job.uid);
    if (!note) {
        return;
    }
    const double duration = durationOf(note->fields);
    const std::uintmax_t audioBytes = audioBytesOf(note->fields);
    const Json transcribed{{"recording_status", "pending_summary"},
                           {"transcript", madeUpTranscript(audioBytes)},
                           {"transcript_cues", cuesFor(madeUpSentences(audioBytes), duration)},
                           {"transcription_provider", "devserver"},
                           {"language", note->fields.value("language", "en")}};
    if (!_step(job, transcribed, "note.updated") || !pause()) {
        return;
    }
    const Json summarised{
        {"recording_status", "ready"},
        {"summary", "A short planning conversation: the week's plan, a draft for the team and "
                    "a budget review."},
        {"action_items", Json::array({"Send the draft to the team by Thursday",
                                      "Review the budget before the next meeting"})},
        {"key_topics", Json::array({"Weekly plan", "Budget"})}};
    _step(job, summarised, "note.processed");
}

// The event carries the note as update() returned it and goes out after the write, so a client
// that fetches the note on hearing the event finds the change. A false result makes _process()
// give up the remaining steps.
bool NotesProcessor::_step(const Job& job, const Json& changes, const char* eventType)
{
    const std::optional<StoredNote> note = _store.update(job.userId, job.uid, changes);
    if (!note) {
        return false;
    }
    _events.publish(job.userId, eventType, job.uid, _store.toWire(*note));
    return true;
}

} // namespace ketravo::devserver
