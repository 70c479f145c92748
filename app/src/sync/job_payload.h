#pragma once
// The payloads of the repositories' sync jobs: a compact JSON object naming
// the row the job is about, such as {"noteId":"…"}. Identical requests give
// identical text, which is what JobQueue::enqueueUnique compares.

#include "api/response_body.h"
#include "data/tables/sync_jobs.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace ketravo {

Json idPayload(const char* key, const QString& id);

// The text member `key` of the job's payload; none when it is missing or not
// text. Throws when the payload is not a JSON object.
std::optional<QString> payloadId(const SyncJob& job, const char* key);

// A job handler's body: runs `step` with payloadId(job, key), or does nothing
// when there is none.
QCoro::Task<void> runForPayloadId(SyncJob job, const char* key,
                                  std::function<QCoro::Task<void>(QString)> step);

} // namespace ketravo
