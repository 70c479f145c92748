/*
 * Turns job records into JSON objects and back. On the way in, jobPayloadObject() parses the
 * stored text and a record's fromJson() then picks its fields out of that object. Ids pass through
 * requiredId(), so broken text, a wrong shape and a missing id all surface as MalformedJobPayload.
 */
#include "sync/job_payload.h"

namespace ketravo {

namespace {

Json idObject(const char* key, const QString& id)
{
    return Json{{key, id.toStdString()}};
}

// An empty id names no row either: the job is as malformed as one without the key.
QString requiredId(const Json& payload, const char* key)
{
    const auto value = payload.find(key);
    // The type is tested before get(), which would otherwise throw the JSON library's own type
    // error for an id such as 7.
    if (value == payload.end() || !value->is_string() || value->get<std::string>().empty()) {
        throw MalformedJobPayload(std::string("job payload has no \"") + key +
                                  "\": " + payload.dump());
    }
    return QString::fromStdString(value->get<std::string>());
}

} // namespace

Json NoteJobPayload::toJson() const
{
    return idObject(idKey, noteId);
}

NoteJobPayload NoteJobPayload::fromJson(const Json& payload)
{
    return {requiredId(payload, idKey)};
}

Json NotebookJobPayload::toJson() const
{
    return idObject(idKey, notebookId);
}

NotebookJobPayload NotebookJobPayload::fromJson(const Json& payload)
{
    return {requiredId(payload, idKey)};
}

Json TaskJobPayload::toJson() const
{
    Json payload = idObject(idKey, taskId);
    if (reorder) {
        payload[reorderKey] = true;
    }
    return payload;
}

TaskJobPayload TaskJobPayload::fromJson(const Json& payload)
{
    const auto reorder = payload.find(reorderKey);
    // Only the JSON boolean true counts: an absent key, false, 1 or "true" all read as no reorder,
    // and none of them throws.
    return {requiredId(payload, idKey), reorder != payload.end() && *reorder == true};
}

Json TaskListJobPayload::toJson() const
{
    return idObject(idKey, listId);
}

TaskListJobPayload TaskListJobPayload::fromJson(const Json& payload)
{
    return {requiredId(payload, idKey)};
}

Json PullJobPayload::toJson() const
{
    return Json::object();
}

Json jobPayloadObject(const SyncJob& job)
{
    // With false as the last argument, a syntax error yields a discarded value instead of an
    // exception, so the check below covers both broken text and valid non-objects such as [1].
    Json payload = Json::parse(job.payloadJson.toStdString(), nullptr, false);
    if (payload.is_discarded() || !payload.is_object()) {
        throw MalformedJobPayload("job payload is not a JSON object: " +
                                  job.payloadJson.toStdString());
    }
    return payload;
}

} // namespace ketravo
