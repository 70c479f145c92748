#pragma once
// The dev server's stand-in for transcription and summarising: a worker
// thread that moves a note with uploaded audio through "pending_transcription",
// "transcribing", "pending_summary" and "ready", writing a transcript, timed
// cues with speakers, a summary, action items and key topics made up from the
// recording's size and length (the same audio always gives the same text).
// Each step is announced as "note.updated", the last one as "note.processed".
// The pause between steps is a setting, so tests can run the whole pipeline at once.

#include "event_hub.h"
#include "notes_store.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace ketravo::devserver {

// The sentences the server "hears" in a recording of this size.
std::vector<std::string> madeUpSentences(std::uintmax_t audioBytes);
// Those sentences as one text.
std::string madeUpTranscript(std::uintmax_t audioBytes);

class NotesProcessor
{
public:
    static constexpr std::chrono::milliseconds defaultStepDelay{1500};

    NotesProcessor(NotesStore& store, EventHub& events, std::stop_token serverStop);
    ~NotesProcessor();

    NotesProcessor(const NotesProcessor&) = delete;
    NotesProcessor& operator=(const NotesProcessor&) = delete;

    // Queues the note, which must already be "pending_transcription".
    void enqueue(std::int64_t userId, const std::string& uid);
    void setStepDelay(std::chrono::milliseconds delay) { _stepDelay = delay.count(); }

private:
    struct Job
    {
        std::int64_t userId;
        std::string uid;
    };

    void _run(std::stop_token stop);
    void _process(const Job& job, const std::stop_token& stop);
    // Applies the changes and announces them; false when the note is gone.
    bool _step(const Job& job, const Json& changes, const char* eventType);

    NotesStore& _store;
    EventHub& _events;
    std::atomic<std::int64_t> _stepDelay{defaultStepDelay.count()};
    std::mutex _mutex;
    std::condition_variable_any _wake;
    std::deque<Job> _queue;
    std::jthread _worker;
    // After the worker: a server already stopping runs this at once.
    std::stop_callback<std::function<void()>> _onServerStop;
};

} // namespace ketravo::devserver
