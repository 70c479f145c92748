#pragma once
// The payload of each kind of sync job, defined once: the code that enqueues a job and the
// handler that runs it share its record. A payload is a compact JSON object naming the row
// the job is about, such as {"noteId":"…"}. The keys never change, as jobs stored by an
// earlier version are read with the same records. Identical requests give identical text,
// which is what JobQueue::enqueueUnique compares.
//
// A job whose payload is no JSON object, or lacks a key its record requires, is malformed:
// reading it throws MalformedJobPayload, so the runner records the job as failing instead of
// finishing it without doing anything.

#include "api/response_body.h"
#include "data/tables/sync_jobs.h"

#include <QString>
#include <stdexcept>

namespace ketravo {

class MalformedJobPayload : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// pushNote, uploadAudio and processNote: the note's local id.
struct NoteJobPayload
{
    static constexpr const char* idKey = "noteId";

    QString noteId;

    Json toJson() const;
    static NoteJobPayload fromJson(const Json& payload);
};

// pushNotebook: the notebook's local id.
struct NotebookJobPayload
{
    static constexpr const char* idKey = "notebookId";

    QString notebookId;

    Json toJson() const;
    static NotebookJobPayload fromJson(const Json& payload);
};

// pushTask: the task's local id; `reorder` when the update carries the task's new position
// (the key is written only then).
struct TaskJobPayload
{
    static constexpr const char* idKey = "taskId";
    static constexpr const char* reorderKey = "reorder";

    QString taskId;
    bool reorder = false;

    Json toJson() const;
    static TaskJobPayload fromJson(const Json& payload);
};

// pushTaskList: the list's local id.
struct TaskListJobPayload
{
    static constexpr const char* idKey = "listId";

    QString listId;

    Json toJson() const;
    static TaskListJobPayload fromJson(const Json& payload);
};

// Every pull: the empty object; a pull reads nothing from it.
struct PullJobPayload
{
    Json toJson() const;
};

// The job's payload text as a JSON object; throws MalformedJobPayload when it is none.
Json jobPayloadObject(const SyncJob& job);

// The job's payload as its record, e.g. readJobPayload<NoteJobPayload>(job); throws
// MalformedJobPayload when the payload is malformed.
template <typename Payload> Payload readJobPayload(const SyncJob& job)
{
    return Payload::fromJson(jobPayloadObject(job));
}

} // namespace ketravo
